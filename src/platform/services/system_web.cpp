// The browser's side of the system: an address opens in a new tab, and a quit only ends the
// frames (a page cannot close itself).

#include "platform/services/services.h"
#include "platform/core/core.h"
#include "platform/services/services_internal.h"

#include <emscripten.h>

#include <atomic>

namespace {
std::atomic<bool> quitRequested{false};

// False when the page may not open tabs at all. With noopener the browser tells nothing more:
// a blocked pop-up and an opened tab both give null.
EM_JS(int, trolvane_open_tab, (const char* url), {
    try {
        window.open(UTF8ToString(url), '_blank', 'noopener');
        return 1;
    } catch (e) {
        return 0;
    }
});
}  // namespace

bool OpenUrl(const std::string& url) {
    if (!IsWebAddress(url)) {
        LogWarning("browser: refused to open \"%s\": not an http(s) address", url.c_str());
        return false;
    }
    if (!trolvane_open_tab(url.c_str())) {
        LogWarning("browser: the page could not open a tab");
        return false;
    }
    return true;
}

// The page has no other browser to pick.
void SetBrowserProgramForTest(const std::string&) {}

void RequestQuit() { quitRequested = true; }

bool QuitRequested() { return quitRequested; }

void ClearQuitRequest() { quitRequested = false; }
