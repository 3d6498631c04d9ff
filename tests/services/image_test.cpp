/*
 * Exercises EncodeJpeg, DecodeImage and CropTo on pictures that are computed in memory, so no
 * image files are needed. Filled builds a Picture from a colour function, and WritePng and
 * TestJpeg turn such functions into encoded bytes that go into the decoder. Results are then read
 * back either as single pixels, for lossless PNG, or as averages over a rectangle with a
 * tolerance, for JPEG. Pixels are interleaved and stored row by row from the top, with no padding
 * between rows. Malformed input gets as much room as good input: a rejected file has to leave an
 * empty picture and a reason.
 */
#include "platform/services/services.h"
#include "services/test_support.h"

#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>

namespace {

using Rgb = std::array<int, 3>;

// The pixel buffer starts at 255 and only the first three channels are written, so a fourth
// channel stays fully opaque. The colour function must return values from 0 to 255, since larger
// ones wrap in the cast to a byte. Fewer than three channels would make the inner loop write into
// neighbouring pixels.
Picture Filled(int width, int height, int channels, const std::function<Rgb(int x, int y)>& colour) {
    Picture image{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width * height * channels), 255)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            for (int k = 0; k < 3; ++k) image.pixels[static_cast<size_t>((y * width + x) * channels + k)] = static_cast<uint8_t>(c[k]);
        }
    return image;
}

// Mean colour of the rectangle [x0, x1) x [y0, y1).
Rgb Mean(const Picture& image, int x0, int y0, int x1, int y1) {
    // Summed as double and rounded once at the end, so the mean is not biased by rounding each
    // pixel.
    std::array<double, 3> sum{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) sum[k] += image.pixels[static_cast<size_t>((y * image.width + x) * image.channels + k)];
    // The rectangle must not be empty, or this is zero and the division below has no meaning. A 1
    // x 1 rectangle is allowed and reads a single pixel.
    const double n = double(x1 - x0) * double(y1 - y0);
    return {int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)), int(std::lround(sum[2] / n))};
}

// The tolerance is inclusive and applies to each channel by itself: with 8, a difference of (8, 8,
// 8) passes and (9, 0, 0) fails.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
}

std::string Show(const Rgb& c) {
    // Large enough for any three ints: 11 characters each, two commas, two brackets and the
    // terminator make 38.
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c[0], c[1], c[2]);
    return text;
}

// Writes a PNG of the given libpng colour type and depth; sample(x, y, channel) gives each
// sample at that depth. Palette pictures get a 4-entry palette, index 1 transparent.
std::vector<uint8_t> WritePng(int width, int height, int colourType, int bitDepth, bool interlaced,
                              const std::function<int(int x, int y, int channel)>& sample) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error callback was passed at creation, so libpng reports a failure by jumping back to
    // this point with a non-zero result. The jump target has to be set before the calls below that
    // can fail. The caller then gets an empty vector and a recorded test failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "test PNG writer failed";
        return {};
    }
    // Sends the output to the vector instead of a FILE: libpng hands back the address of bytes
    // through png_get_io_ptr, and each chunk of data is appended in order.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        png_set_PLTE(png, info, palette, 4);
        // Only two alpha entries are given for four palette colours; PNG treats the entries that
        // are left out as opaque. Index 1, green, is thus the only transparent one.
        png_byte alpha[2] = {255, 0};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    // Taken from the header just written, so it counts samples in the file: 1 for gray and
    // palette, 2 for gray with alpha, 3 for RGB and 4 for RGBA.
    const int channels = png_get_channels(png, info);
    // Two bytes per sample cover the 16-bit case; smaller depths use only the front of the buffer.
    std::vector<uint8_t> row(static_cast<size_t>(width * channels * 2) + 8);
    // Adam7 needs seven passes. Every pass is given all the full rows again, and libpng picks out
    // the pixels that belong to it.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            // Packed samples are added with OR below, so bits left over from the previous row
            // would corrupt this one.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int value = sample(x, y, c);
                    const int index = x * channels + c;
                    if (bitDepth == 16) {
                        // PNG stores 16-bit samples with the high byte first, whatever the byte
                        // order of the machine.
                        row[static_cast<size_t>(index * 2)] = static_cast<uint8_t>(value >> 8);
                        row[static_cast<size_t>(index * 2 + 1)] = static_cast<uint8_t>(value & 0xff);
                    } else if (bitDepth == 8) {
                        row[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
                    } else {
                        const int perByte = 8 / bitDepth;
                        // Packs samples from the high bits down. At depth 2 there are four per
                        // byte: index 0 shifts by 6, index 1 by 4, index 3 by 0, and index 4
                        // starts the next byte.
                        const int shift = 8 - bitDepth * (index % perByte + 1);
                        row[static_cast<size_t>(index / perByte)] |= static_cast<uint8_t>(value << shift);
                    }
                }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A smooth gradient that still fits a byte at the default size: the largest values are 59 * 4 =
// 236 and 79 * 3 = 237. Widths above 64 or heights above 86 would wrap and put hard edges into the
// picture.
std::vector<uint8_t> TestJpeg(int width = 60, int height = 80) {
    std::vector<uint8_t> jpeg;
    EncodeJpeg(Filled(width, height, 3, [](int x, int y) { return Rgb{x * 4, y * 3, 128}; }), 80, jpeg);
    return jpeg;
}

}  // namespace

TEST(Jpeg, ViewPictureOf60x80SurvivesEncodeAndDecode) {
    // The race view: sky over road, as the player's camera would give it.
    const Rgb sky{70, 140, 230};
    const Rgb road{200, 60, 40};
    // JPEG has no alpha, so the four-channel view must encode as well and still come back with
    // three channels.
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const Picture view = Filled(60, 80, channels, [&](int, int y) { return y < 40 ? sky : road; });
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(EncodeJpeg(view, 75, jpeg));
        EXPECT_GT(jpeg.size(), 100u);
        EXPECT_LT(jpeg.size(), 8000u) << "the exchange is meant to stay small";

        Picture back;
        std::string why;
        ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), back, {}, &why)) << why;
        EXPECT_EQ(60, back.width);
        EXPECT_EQ(80, back.height);
        EXPECT_EQ(3, back.channels);
        // Both rectangles stay four pixels away from the border and from the colour change at y =
        // 40, where lossy compression mixes sky and road.
        const Rgb top = Mean(back, 4, 4, 56, 36);
        const Rgb bottom = Mean(back, 4, 44, 56, 76);
        EXPECT_TRUE(Near(top, sky, 8)) << Show(top);
        EXPECT_TRUE(Near(bottom, road, 8)) << Show(bottom);
    }
    // Filled beforehand so that the check for empty shows that a failed encode clears old output.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(EncodeJpeg(Picture{}, 75, out));
    EXPECT_TRUE(out.empty());
    // A 60 x 80 picture with three channels needs 14400 bytes; the encoder has to notice the 10
    // before reading past them.
    EXPECT_FALSE(EncodeJpeg(Picture{60, 80, 3, std::vector<uint8_t>(10)}, 75, out)) << "pixels do not fill the size";
}

TEST(Png, EveryColourTypeDecodesToRgbOrRgba) {
    struct Case {
        const char* name;
        int colourType;
        int bitDepth;
        bool interlaced;
        int channels;      // what the decoder gives
        // For RGB, 2 * 40 + 1 * 10 gives 90, and the next channels add 5 each: (90, 95, 100). Gray
        // repeats its one sample three times. The palette index is (2 + 1 + 2) % 4 = 1, which is
        // green, and the 1-bit sample is 3 % 2 = 1, widened to 255.
        Rgb pixelAt21;     // the decoded colour at (2, 1)
        // The alpha sample is channel 3 for RGBA, 90 + 15 = 105, but channel 1 for gray with
        // alpha, 90 + 5 = 95. Palette index 1 has alpha 0.
        int alphaAt21;     // -1: no alpha channel
    };
    // Samples: channel c of pixel (x, y) is (x * 40 + y * 10 + c * 5) at 8 bits, scaled for
    // other depths; palette index is (x + y + 2) % 4; gray 1-bit is (x + y) % 2.
    const Case cases[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false, 3, {90, 95, 100}, -1},
        {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, 3, {90, 95, 100}, -1},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4, {90, 95, 100}, 105},
        {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false, 3, {90, 95, 100}, -1},
        {"gray", PNG_COLOR_TYPE_GRAY, 8, false, 3, {90, 90, 90}, -1},
        {"gray alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 4, {90, 90, 90}, 95},
        {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, 3, {255, 255, 255}, -1},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, 4, {0, 255, 0}, 0},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false, 4, {0, 255, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int depth = c.bitDepth;
        const int colourType = c.colourType;
        const auto bytes = WritePng(5, 3, c.colourType, c.bitDepth, c.interlaced, [=](int x, int y, int channel) {
            if (colourType == PNG_COLOR_TYPE_PALETTE) return (x + y + 2) % 4;
            if (depth == 1) return (x + y) % 2;
            const int value = x * 40 + y * 10 + channel * 5;
            // Multiplying by 257 repeats the byte: 90 becomes 0x5A5A. Keeping the high byte or
            // rescaling the whole range both give 90 again, so the expected colours are the same
            // as at 8 bits.
            return depth == 16 ? value * 257 : value;
        });
        Picture image;
        std::string why;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), image, {}, &why)) << why;
        EXPECT_EQ(5, image.width);
        EXPECT_EQ(3, image.height);
        // This and the size check stop the test on failure, because the pixel reads below depend
        // on both.
        ASSERT_EQ(c.channels, image.channels);
        ASSERT_EQ(size_t(5 * 3 * c.channels), image.pixels.size());
        // Pixel (2, 1) is the eighth in a row width of 5, so its offset is 7 * 3 = 21 with three
        // channels or 7 * 4 = 28 with four.
        const size_t at = static_cast<size_t>((1 * 5 + 2) * c.channels);
        EXPECT_EQ(c.pixelAt21, (Rgb{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]}));
        if (c.alphaAt21 >= 0) {
            EXPECT_EQ(c.alphaAt21, image.pixels[at + 3]);
        }
    }
}

TEST(Pictures, MalformedOrOversizedInputIsRejectedWithAReason) {
    const auto png = WritePng(40, 30, PNG_COLOR_TYPE_RGB, 8, false, [](int x, int y, int) { return (x * y) & 255; });
    const auto jpeg = TestJpeg();
    // One pixel over the default limit of 2048, in each direction. The other side is 1, which
    // keeps the files small and leaves the long side as the only reason for refusal.
    const auto wide = WritePng(2049, 1, PNG_COLOR_TYPE_GRAY, 8, false, [](int, int, int) { return 0; });
    const auto tall = WritePng(1, 2049, PNG_COLOR_TYPE_GRAY, 8, false, [](int, int, int) { return 0; });
    std::vector<uint8_t> bigJpeg;
    ASSERT_TRUE(EncodeJpeg(Filled(2100, 8, 3, [](int, int) { return Rgb{1, 2, 3}; }), 50, bigJpeg));
    std::vector<uint8_t> badCrc = png;
    // The signature takes 8 bytes, the chunk length and type 8 more, and the header data 13, so
    // the checksum starts at offset 29.
    badCrc[29] ^= 0xff;  // inside the header chunk's CRC

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Empty braces mean the default limits; the designated initialisers in the table change
        // one limit and leave the others at their defaults.
        PictureLimits limits;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"three bytes", {0x12, 0x34, 0x56}, {}},
        {"text", {'<', 'h', 't', 'm', 'l', '>'}, {}},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), {}},
        {"png cut in its header", std::vector<uint8_t>(png.begin(), png.begin() + 20), {}},
        {"png cut in its data", std::vector<uint8_t>(png.begin(), png.begin() + 60), {}},
        {"png header crc", badCrc, {}},
        {"png wider than 2048", wide, {}},
        {"png taller than 2048", tall, {}},
        {"png beyond smaller limits", png, {.maxWidth = 39}},
        {"jpeg start only", {0xff, 0xd8, 0xff}, {}},
        {"jpeg cut in its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100), {}},
        {"jpeg wider than 2048", bigJpeg, {}},
        {"jpeg beyond the byte limit", jpeg, {.maxBytes = jpeg.size() - 1}},
    };
    for (const Case& c : cases) {
        // Starts as a valid 1 x 1 picture, so the checks below prove that a failed decode resets
        // it and leaves no old pixels behind.
        Picture image{1, 1, 3, {1, 2, 3}};
        std::string why;
        EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), image, c.limits, &why)) << c.name;
        EXPECT_NE("", why) << c.name;
        EXPECT_EQ(0, image.width) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    Picture image;
    // The same bytes pass once the width limit is raised, so the rejection in the table came from
    // the limit and not from a broken file.
    EXPECT_TRUE(DecodeImage(bigJpeg.data(), bigJpeg.size(), image, {.maxWidth = 4096}));
    EXPECT_EQ(2100, image.width);
}

TEST(Pictures, DamagedFilesNeverCrashTheDecoder) {
    // Every cut and a spread of flipped bytes: under the sanitizers any bad read or write fails.
    const auto png = WritePng(24, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, [](int x, int y, int c) { return x * 9 + y * 5 + c; });
    const auto jpeg = TestJpeg(24, 16);
    for (const auto* file : {&png, &jpeg}) {
        // Starts at 0, so the decoder also gets a valid pointer with a length of zero. The
        // complete file is left out.
        for (size_t cut = 0; cut < file->size(); ++cut) {
            Picture image;
            // Damage does not have to be detected: a decoder may accept a file that lost only its
            // tail. What must hold on success is that the size fields match the pixel buffer.
            if (DecodeImage(file->data(), cut, image)) {
                EXPECT_EQ(24, image.width) << "cut at " << cut;
                EXPECT_EQ(size_t(image.width * image.height * image.channels), image.pixels.size());
            }
        }
        for (size_t at = 0; at < file->size(); ++at) {
            std::vector<uint8_t> damaged = *file;
            // The mask varies with the position, so different bits are changed from byte to byte.
            // The width is not compared afterwards, since a changed header can describe another
            // size.
            damaged[at] ^= static_cast<uint8_t>(0x55 + at);
            Picture image;
            if (DecodeImage(damaged.data(), damaged.size(), image)) {
                EXPECT_EQ(size_t(image.width * image.height * image.channels), image.pixels.size()) << "flip at " << at;
            }
        }
    }
}

TEST(Pictures, CropKeepsTheLowerLeftCornerAndNeverScales) {
    // Quadrants of a 256 x 256 picture: top-left red, top-right green, bottom-left blue,
    // bottom-right white.
    const Picture quadrants = Filled(256, 256, 4, [](int x, int y) {
        if (y < 128) return x < 128 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
        return x < 128 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
    });
    Picture cut = quadrants;
    CropTo(cut, 128, 128);
    ASSERT_EQ(128, cut.width);
    ASSERT_EQ(128, cut.height);
    ASSERT_EQ(size_t(128 * 128 * 4), cut.pixels.size());
    // Rows count from the top, so the lower left corner is rows 128 to 255 and columns 0 to 127,
    // the blue quadrant. A scaled picture would mix in the other three colours.
    EXPECT_EQ((Rgb{0, 0, 255}), Mean(cut, 0, 0, 128, 128));
    // The last pixel comes from (127, 255) in the source, right beside the white quadrant, so a
    // cut that is one column off shows here.
    EXPECT_EQ((Rgb{0, 0, 255}), Mean(cut, 127, 127, 128, 128));

    // Only the side that is too long is cut.
    Picture wide = Filled(300, 60, 3, [](int x, int y) { return Rgb{x < 128 ? 10 : 200, y, 0}; });
    CropTo(wide, 128, 128);
    EXPECT_EQ(128, wide.width);
    EXPECT_EQ(60, wide.height);
    // Column 127 is the last one with red 10, and green 59 is the source row number, which shows
    // that no row was removed or moved.
    EXPECT_EQ((Rgb{10, 59, 0}), Mean(wide, 127, 59, 128, 60));
    Picture small = Filled(100, 50, 3, [](int, int) { return Rgb{1, 2, 3}; });
    const std::vector<uint8_t> before = small.pixels;
    // Both sides are already within 128, so the picture must neither grow nor be padded.
    CropTo(small, 128, 128);
    EXPECT_EQ(100, small.width);
    EXPECT_EQ(before, small.pixels);
}
