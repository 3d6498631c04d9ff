// trolvane in the browser: the page passes its address's options as arguments (web/page.js),
// and the browser runs one frame per animation frame until the run is over.

#include <emscripten.h>
#include <emscripten/html5_webgl.h>

#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "platform/render/render.h"

// The page's side (web/library_trolvane.js).
extern "C" {
void trolvane_page_started();
void trolvane_page_finished(int status);
}

namespace {
std::unique_ptr<AppSession> session;
bool graphicsLost = false;

void Finish(int status) {
    std::printf("trolvane: finished status=%d\n", status);
    std::fflush(stdout);
    trolvane_page_finished(status);
}

// False while the browser holds the GL context back: the game then runs no frame at all (it
// pauses where it is; the first frame after counts as at most Time::maximumDeltaTime of play),
// and on the context's return its GPU objects are made again before the next frame.
bool GraphicsReady() {
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    if (context && emscripten_is_webgl_context_lost(context)) {
        if (!graphicsLost) std::printf("trolvane: graphics lost; the game waits\n");
        graphicsLost = true;
        return false;
    }
    if (graphicsLost) {
        graphicsLost = false;
        if (!Renderer::RestoreGpu()) return false;
        std::printf("trolvane: graphics restored\n");
    }
    return true;
}

void HostFrame(void*) {
    if (!GraphicsReady()) {
        if (graphicsLost) return;
        // The objects could not be made again: the run ends rather than drawing garbage.
        std::fprintf(stderr, "trolvane: the graphics could not be restored: %s\n", Renderer::lastError().c_str());
    } else if (session->Frame()) {
        return;
    }
    emscripten_cancel_main_loop();
    const int status = session->Stop();
    session.reset();
    Finish(status);
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool help = false;
    auto options = ParseOptions(args, error, help);
    if (!options) {
        std::fprintf(stderr, "trolvane: %s\n", error.c_str());
        Finish(2);
        return 2;
    }
    // The browser paces the frames; a given --dt holds for every frame, as headless.
    options->dumpToConsole = true;
    options->fixedDt = std::find(args.begin(), args.end(), "--dt") != args.end();
    int status = 0;
    session = StartApp(*options, status);
    if (!session) {
        Finish(status);
        return status;
    }
    trolvane_page_started();
    emscripten_set_main_loop_arg(HostFrame, nullptr, 0, false);
    return 0;
}
