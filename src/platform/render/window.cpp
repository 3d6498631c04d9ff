// SDL events to Input: mouse and the first finger as the pointer (window pixels, origin
// top-left), arrows/WASD, Space, Escape and the phone's back key as keys, focus and size, and
// game controllers (hot-plugged): the d-pad and flicks of the left stick as the arrow keys,
// A as Space (the double tap), B or Back as the back key.

#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/render/render_internal.h"

namespace {

SDL_FingerID gFinger = 0;
bool gFingerDown = false;
bool gMouseDown = false;

// A stick counts as pushed past 60 % of its travel and as let go below 35 %, so a flick is
// one press however long it is held and a stick resting near the middle never presses.
constexpr int kStickPress = 19660;
constexpr int kStickRelease = 11468;
int gStick[2] = {0, 0};  // left stick x, y: −1, 0 or +1 as last reported

bool MapButton(uint8_t button, Key& key) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: key = Key::left; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: key = Key::right; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: key = Key::up; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: key = Key::down; return true;
        case SDL_CONTROLLER_BUTTON_A: key = Key::space; return true;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: key = Key::back; return true;
        default: return false;
    }
}

void FeedStick(int axis, int value) {
    int& state = gStick[axis];
    int next = state;
    if (value >= kStickPress) next = 1;
    else if (value <= -kStickPress) next = -1;
    else if (std::abs(value) < kStickRelease) next = 0;
    if (next == state) return;
    // Stick y grows downwards, as window y does.
    const Key negative = axis == 0 ? Key::left : Key::up;
    const Key positive = axis == 0 ? Key::right : Key::down;
    if (state != 0) Input::FeedKey(state < 0 ? negative : positive, false);
    if (next != 0) Input::FeedKey(next < 0 ? negative : positive, true);
    state = next;
}

void OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    if (!SDL_GameControllerOpen(deviceIndex)) LogWarning("gamepad %d cannot be opened: %s", deviceIndex, SDL_GetError());
}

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

bool StartGameControllers() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        LogWarning("gamepads are not available: %s", SDL_GetError());
        return false;
    }
    // Pads already plugged in arrive as "added" events too; the rest come when plugged.
    gStick[0] = gStick[1] = 0;
    return true;
}

void StopGameControllers() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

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
        case SDL_CONTROLLERDEVICEADDED:
            OpenController(event.cdevice.which);
            return false;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.cdevice.which)) SDL_GameControllerClose(pad);
            // What it held is let go.
            FeedStick(0, 0);
            FeedStick(1, 0);
            for (Key k : {Key::left, Key::right, Key::up, Key::down, Key::space, Key::back}) Input::FeedKey(k, false);
            return false;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Key key = Key::back;
            if (MapButton(event.cbutton.button, key)) Input::FeedKey(key, event.type == SDL_CONTROLLERBUTTONDOWN);
            return false;
        }
        case SDL_CONTROLLERAXISMOTION:
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) FeedStick(0, event.caxis.value);
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) FeedStick(1, event.caxis.value);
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
