#include "platform/services/services.h"
#include "services/test_support.h"

#include <sys/stat.h>

namespace {

// Stands in for the browser: records its arguments, one per line, then the count.
struct FakeBrowser {
    FakeBrowser() {
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + output + ".part'\n"
                          "echo \"$#\" >> '" + output + ".part'\nmv '" + output + ".part' '" + output + "'\n");
        chmod(script.c_str(), 0755);
        SetBrowserProgramForTest(script);
    }
    ~FakeBrowser() { SetBrowserProgramForTest(""); }

    // What the browser was given, once it has run (it runs on its own; wait up to 5 s).
    std::string Arguments(double waitSeconds = 5) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
        while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ReadFile(output);
    }

    ScratchDir dir;
    std::string script = dir / "browser.sh";
    std::string output = dir / "arguments.txt";
};

}  // namespace

TEST(OpenUrl, TheAddressReachesTheBrowserAsOneArgumentUntouched) {
    FakeBrowser browser;
    // Characters a shell would act on: command substitution, separators, quotes, globs.
    const std::string url = "https://example.com/privacy?a=1;touch${IFS}" + browser.dir / "pwned" +
                            "&b=$(id)&c=`id`&d='q'|x>y*";
    ASSERT_TRUE(OpenUrl(url));
    EXPECT_EQ(url + "\n1\n", browser.Arguments());
    EXPECT_FALSE(std::filesystem::exists(browser.dir / "pwned"));
}

TEST(OpenUrl, OnlyWebAddressesAreOpened) {
    FakeBrowser browser;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "-n http://x", "", "Null",
                            "mailto:a@b.c", "http://a b/"})
        EXPECT_FALSE(OpenUrl(url)) << url;
    EXPECT_EQ("", browser.Arguments(0.3)) << "the browser never ran";

    SetBrowserProgramForTest(browser.dir / "no-such-browser");
    EXPECT_FALSE(OpenUrl("https://example.com/"));
}
