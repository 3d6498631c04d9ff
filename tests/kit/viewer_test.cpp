/*
 * Runs the item viewer headless and judges it by its exit status and by the screenshot it leaves
 * on disk. Each viewer test starts from an emptied directory, builds options through one helper
 * and passes them to RunViewer. The first test decodes the picture with libpng and counts
 * gold-coloured samples. The second expects status 2 and no picture for bad names or clips, then
 * checks the matching command-line flags.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <png.h>

#include "app/app.h"
#include "platform/core/core.h"
#include "platform/render/render.h"

namespace {

std::filesystem::path TempDir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    auto dir = std::filesystem::path(base ? base : "/tmp") / ("kit-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    glm::ivec3 at(int x, int y) const {
        // Rows are packed with three bytes a pixel, so at width 450 pixel (1, 1) starts at (450 +
        // 1) * 3 = 1353. There is no bounds check.
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool ReadPng(const std::filesystem::path& path, PngPicture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

AppOptions Viewer(const std::string& name, const std::filesystem::path& shot) {
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.frames = 6;
    o.viewer = name;
    o.screenshotPath = shot.string();
    return o;
}

}  // namespace

// The viewer draws with the offscreen GL path; where no GL can start the check is skipped.
TEST(KitViewer, HeadlessScreenshotShowsTheItemOnTheStage) {
    SetLogQuiet(true);
    const auto dir = TempDir("viewer");
    const auto shot = dir / "coin.png";
    const int status = RunViewer(Viewer("item:coin", shot));
    // Refused names also give status 2, so only a renderer error text turns it into a skip.
    if (status == 2 && !Renderer::lastError().empty()) GTEST_SKIP() << "no GL here: " << Renderer::lastError();
    ASSERT_EQ(0, status);
    PngPicture picture;
    ASSERT_TRUE(ReadPng(shot, picture));
    EXPECT_EQ(450, picture.width);
    EXPECT_EQ(800, picture.height);
    // The corner is the backdrop; somewhere near the middle the gold coin shows.
    const glm::ivec3 backdrop = picture.at(4, 4);
    int gold = 0;
    // At 450x800 this samples 57 columns by 100 rows, 5700 points, of which more than 100 must be
    // gold.
    for (int y = picture.height / 4; y < picture.height * 3 / 4; y += 4)
        for (int x = picture.width / 4; x < picture.width * 3 / 4; x += 4) {
            const glm::ivec3 c = picture.at(x, y);
            gold += c.r > c.b + 60 && c.g > c.b + 20 && c != backdrop;
        }
    EXPECT_GT(gold, 100) << "the coin is not in the picture";
}

TEST(KitViewer, UnknownNamesAndClipsAreRefusedBeforeAnyWindowOpens) {
    SetLogQuiet(true);
    const auto dir = TempDir("refused");
    for (const char* name : {"item:rocket", "character:010", "board:", "letter:AB", "nothing"})
        EXPECT_EQ(2, RunViewer(Viewer(name, dir / "x.png"))) << name;
    AppOptions o = Viewer("character:001", dir / "x.png");
    o.clip = "hero/moonwalk";
    EXPECT_EQ(2, RunViewer(o));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));

    std::string error;
    bool help = false;
    auto parsed = ParseOptions({"--viewer", "chaser", "--clip", "chaser/run"}, error, help);
    // An assert, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ("chaser", parsed->viewer);
    EXPECT_EQ("chaser/run", parsed->clip);
    EXPECT_FALSE(ParseOptions({"--viewer"}, error, help));
}
