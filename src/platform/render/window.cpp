// SDL events to Input: mouse and the first finger as the pointer (window pixels, origin
// top-left), arrows/WASD, Space, Escape and the phone's back key as keys, focus and size.

#include <SDL2/SDL.h>

#include "platform/render/render_internal.h"

namespace {

SDL_FingerID gFinger = 0;
bool gFingerDown = false;
bool gMouseDown = false;

bool MapKey(SDL_Keycode code, Key& key) {
    switch (code) {
        case SDLK_LEFT: case SDLK_a: key = Key::left; return true;
        case SDLK_RIGHT: case SDLK_d: key = Key::right; return true;
        case SDLK_UP: case SDLK_w: key = Key::up; return true;
        case SDLK_DOWN: case SDLK_s: key = Key::down; return true;
        case SDLK_SPACE: key = Key::space; return true;
        case SDLK_ESCAPE: case SDLK_AC_BACK: key = Key::back; return true;
        case SDLK_F11: key = Key::fullscreen; return true;
        default: return false;
    }
}

glm::vec2 FingerToWindow(const SDL_TouchFingerEvent& finger, SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {finger.x * static_cast<float>(w), finger.y * static_cast<float>(h)};
}

void ReleasePointer() {
    if (gMouseDown || gFingerDown) Input::FeedPointer(false, Input::pointerPosition());
    gMouseDown = false;
    gFingerDown = false;
}

}  // namespace

bool FeedSdlEvent(const SDL_Event& event, SDL_Window* window, bool& fullscreenToggle) {
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    Input::SetScreenSize({event.window.data1, event.window.data2});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // A press that began before the focus went away never gets its release.
                    ReleasePointer();
                    Input::SetFocus(false);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    Input::SetFocus(true);
                    break;
                default:
                    break;
            }
            return false;
        // Touches arrive as finger events; SDL's mouse copies of them are skipped so that a
        // tap does not count twice.
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return false;
            gMouseDown = true;
            Input::FeedPointer(true, {static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
            return false;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return false;
            if (!gMouseDown) return false;
            gMouseDown = false;
            Input::FeedPointer(false, {static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
            return false;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID || !gMouseDown) return false;
            Input::FeedPointer(true, {static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
            return false;
        case SDL_FINGERDOWN:
            if (gFingerDown || gMouseDown) return false;  // only the first finger steers
            gFinger = event.tfinger.fingerId;
            gFingerDown = true;
            Input::FeedPointer(true, FingerToWindow(event.tfinger, window));
            return false;
        case SDL_FINGERMOTION:
            if (!gFingerDown || event.tfinger.fingerId != gFinger) return false;
            Input::FeedPointer(true, FingerToWindow(event.tfinger, window));
            return false;
        case SDL_FINGERUP:
            if (!gFingerDown || event.tfinger.fingerId != gFinger) return false;
            gFingerDown = false;
            Input::FeedPointer(false, FingerToWindow(event.tfinger, window));
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (event.key.repeat) return false;
            Key key = Key::back;
            if (!MapKey(event.key.keysym.sym, key)) return false;
            const bool down = event.type == SDL_KEYDOWN;
            if (key == Key::fullscreen && down) fullscreenToggle = true;
            Input::FeedKey(key, down);
            return false;
        }
        default:
            return false;
    }
}
