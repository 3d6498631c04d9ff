// Typed text, editing keys and the clipboard from SDL. The window module pumps the events;
// an event watch sees each one as it is queued, so input fields need no hook of their own.
#include <SDL.h>

#include "platform/ui/ui_internal.h"

namespace {

int WatchEvents(void*, SDL_Event* event) {
    UiSystem& ui = UiSystem::Get();
    if (event->type == SDL_TEXTINPUT) {
        ui.QueueText(event->text.text);
    } else if (event->type == SDL_KEYDOWN) {
        const bool command = (event->key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
        switch (event->key.keysym.sym) {
            case SDLK_BACKSPACE: ui.QueueKey(EditKey::backspace); break;
            case SDLK_DELETE: ui.QueueKey(EditKey::deleteForward); break;
            case SDLK_LEFT: ui.QueueKey(EditKey::left); break;
            case SDLK_RIGHT: ui.QueueKey(EditKey::right); break;
            case SDLK_HOME: ui.QueueKey(EditKey::home); break;
            case SDLK_END: ui.QueueKey(EditKey::end); break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: ui.QueueKey(EditKey::enter); break;
            case SDLK_v:
                if (command) ui.QueueKey(EditKey::paste);
                break;
            case SDLK_a:
                if (command) ui.QueueKey(EditKey::selectAll);
                break;
            default: break;
        }
    }
    return 1;
}

}  // namespace

void StartSdlTextInput(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // A restarted window forgets its watchers: remove and add again, so there is one.
    SDL_DelEventWatch(&WatchEvents, nullptr);
    SDL_AddEventWatch(&WatchEvents, nullptr);
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

std::string SdlClipboardText() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}
