// Game controllers as the window reports them: the d-pad and left-stick flicks press the arrow
// keys once each, A is Space, B and Back are the back key, and a pad unplugged lets go.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/render/render_internal.h"

namespace {
void Feed(const SDL_Event& e) {
    bool toggle = false;
    FeedSdlEvent(e, nullptr, toggle);
}
void Button(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = button;
    Feed(e);
}
void Axis(uint8_t axis, int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = axis;
    e.caxis.value = value;
    Feed(e);
}
}  // namespace

TEST(Gamepad, ButtonsPressTheirKeys) {
    struct Case {
        uint8_t button;
        Key key;
    };
    for (Case c : {Case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, Key::left}, Case{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::right},
                   Case{SDL_CONTROLLER_BUTTON_DPAD_UP, Key::up}, Case{SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::down},
                   Case{SDL_CONTROLLER_BUTTON_A, Key::space}, Case{SDL_CONTROLLER_BUTTON_B, Key::back},
                   Case{SDL_CONTROLLER_BUTTON_BACK, Key::back}}) {
        Input::Reset();
        Input::BeginFrame();
        Button(c.button, true);
        EXPECT_TRUE(Input::GetKeyDown(c.key)) << int(c.button);
        Button(c.button, false);
        EXPECT_FALSE(Input::GetKey(c.key)) << int(c.button);
    }
    Input::Reset();
    Input::BeginFrame();
    Button(SDL_CONTROLLER_BUTTON_X, true);
    for (int k = 0; k < static_cast<int>(Key::count); ++k) EXPECT_FALSE(Input::GetKey(static_cast<Key>(k)));
}

TEST(Gamepad, AStickFlickIsOnePressUntilTheStickComesBack) {
    Input::Reset();
    Input::BeginFrame();
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 25000);
    EXPECT_TRUE(Input::GetKeyDown(Key::right));
    Input::BeginFrame();
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 15000);  // between the two marks: still held, no new press
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    EXPECT_FALSE(Input::GetKeyDown(Key::right));
    EXPECT_TRUE(Input::GetKey(Key::right));
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 3000);
    EXPECT_FALSE(Input::GetKey(Key::right));
    Input::BeginFrame();
    Axis(SDL_CONTROLLER_AXIS_LEFTX, -25000);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 25000);  // straight across
    EXPECT_FALSE(Input::GetKey(Key::left));
    EXPECT_TRUE(Input::GetKey(Key::right));
    Input::BeginFrame();
    Axis(SDL_CONTROLLER_AXIS_LEFTY, -25000);  // pushed away: up
    EXPECT_TRUE(Input::GetKeyDown(Key::up));
    Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32000);  // the right stick steers nothing

    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 12345;
    Feed(removed);
    EXPECT_FALSE(Input::GetKey(Key::up));
    EXPECT_FALSE(Input::GetKey(Key::right));
    Input::Reset();
}
