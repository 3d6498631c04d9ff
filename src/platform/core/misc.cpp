// Logging, random numbers, rounding and input.

#include "platform/core/core_internal.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

// ---------------------------------------------------------------------------------------
// Logging

namespace {
// Read by LogInfo alone; warnings and errors are printed even when this is set.
bool logQuiet = false;
// The caller starts and ends args; vfprintf consumes the list, so it can be used for one line
// only. The level is printed through "%s", apart from the format, so it takes no arguments from
// the list.
void LogLine(const char* level, const char* format, va_list args) {
    std::fprintf(stderr, "%s", level);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
}  // namespace

void SetLogQuiet(bool quiet) { logQuiet = quiet; }

void LogInfo(const char* format, ...) {
    if (logQuiet) return;
    va_list args;
    va_start(args, format);
    LogLine("", format, args);
    va_end(args);
}
void LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLine("warning: ", format, args);
    va_end(args);
}
void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLine("error: ", format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------
// Random: PCG32 (O'Neill), small, fast and the same on every platform.

namespace {
// The one stream behind value() and both Range overloads. Each draw advances it, so adding or
// dropping a draw anywhere shifts the results that follow.
uint64_t rngState = 0x853c49e6748fea9bULL;
constexpr uint64_t kRngIncrement = 0xda3e39cb94b95bdbULL;
}  // namespace

// The result is made from the state before the step: the top five bits of the old state choose how
// far the mixed 32 bits are rotated.
uint32_t Random::NextU32() {
    const uint64_t old = rngState;
    rngState = old * 6364136223846793005ULL + kRngIncrement;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    // The mask covers rot == 0, where a shift by 32 would be undefined; both halves are then the
    // unrotated value.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// The first step turns the zero state into the increment, the seed is added, and the second step
// mixes it in. The old state has no influence, so the same seed replays the same sequence.
void Random::InitState(uint64_t seed) {
    rngState = 0;
    NextU32();
    rngState += seed + 0x853c49e6748fea9bULL;
    NextU32();
}

int Random::Range(int minInclusive, int maxExclusive) {
    // An empty or reversed range gives its lower bound and takes no number from the stream.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened before subtracting, since the span of two ints can exceed an int. With a span of 10,
    // a draw of 0x80000000 gives r = 5.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Multiply-shift maps 32 random bits onto the span without a modulo bias worth noting.
    const uint64_t r = (static_cast<uint64_t>(NextU32()) * span) >> 32;
    return static_cast<int>(minInclusive + static_cast<int64_t>(r));
}

// The divisor is 2^32 - 1, so both 0 and 1 can come out. The division is done in double and
// narrowed afterwards.
float Random::value() { return static_cast<float>(NextU32() / 4294967295.0); }

float Random::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * value();
}

// A critically damped spring. The caller keeps velocity between calls, one variable for each
// smoothed value, because it carries the motion from frame to frame.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // No time has passed: velocity stays as it was, and the divisions below are not reached.
    if (dt <= 0) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // Never past the target: a long frame with a short lag would otherwise overshoot.
    if ((target - current > 0) == (out > target)) {
        out = target;
        velocity = 0;
    }
    return out;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
double RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The rounded value must fit an int, as the cast is undefined outside that range.
int RoundToInt(double value) { return static_cast<int>(RoundHalfEven(value)); }

// ---------------------------------------------------------------------------------------
// Input

namespace {
// A key frame uses key alone; a pointer frame uses down and position.
struct GestureFrame {
    bool isKey = false;
    Key key = Key::back;
    bool down = false;
    glm::vec2 position{0};
};

struct InputState {
    bool pointerHeld = false;
    bool pointerDown = false;
    bool pointerUp = false;
    glm::vec2 pointer{0};
    std::array<bool, static_cast<size_t>(Key::count)> keyHeld{};
    std::array<bool, static_cast<size_t>(Key::count)> keyDown{};
    glm::ivec2 screen{450, 800};
    bool focused = true;
    // A fixed ring of synthetic frames: queuing a gesture never allocates.
    std::array<GestureFrame, 256> gestures{};
    // Index of the oldest queued frame; new ones go in gestureCount places after it, wrapping at
    // the end. With head 250 and count 10 the next lands at 260 % 256 = 4.
    size_t gestureHead = 0;
    size_t gestureCount = 0;
    bool droppedThisFrame = false;  // the queue-full warning is logged once a frame
};
InputState input;

// Queues a gesture's frames whole or not at all: half a swipe would leave the finger down.
void Push(std::initializer_list<GestureFrame> frames) {
    if (input.gestureCount + frames.size() > input.gestures.size()) {
        if (!input.droppedThisFrame)
            LogWarning("Input: gesture queue full (%zu frames); gestures are dropped this frame", input.gestures.size());
        input.droppedThisFrame = true;
        return;
    }
    for (const GestureFrame& frame : frames) {
        input.gestures[(input.gestureHead + input.gestureCount) % input.gestures.size()] = frame;
        ++input.gestureCount;
    }
}
}  // namespace

bool Input::GetPointerDown() { return input.pointerDown; }
bool Input::GetPointer() { return input.pointerHeld; }
bool Input::GetPointerUp() { return input.pointerUp; }
glm::vec2 Input::pointerPosition() { return input.pointer; }
bool Input::GetKeyDown(Key key) { return input.keyDown[static_cast<size_t>(key)]; }
bool Input::GetKey(Key key) { return input.keyHeld[static_cast<size_t>(key)]; }
glm::ivec2 Input::screenSize() { return input.screen; }
// Kept at one or more on each axis, so a minimized window cannot bring in a zero size.
void Input::SetScreenSize(glm::ivec2 size) { input.screen = glm::max(size, glm::ivec2(1)); }

// Call before feeding a frame's real events: it clears the previous down and up edges, and would
// wipe those fed earlier. It then plays at most one queued frame, so a tap takes two calls.
void Input::BeginFrame() {
    input.pointerDown = false;
    input.pointerUp = false;
    input.keyDown.fill(false);
    input.droppedThisFrame = false;
    if (input.gestureCount > 0) {
        const GestureFrame frame = input.gestures[input.gestureHead];
        input.gestureHead = (input.gestureHead + 1) % input.gestures.size();
        --input.gestureCount;
        if (frame.isKey) {
            // Sets the edge without the held state: GetKeyDown is true for this frame while GetKey
            // is unchanged, and no release needs queuing.
            input.keyDown[static_cast<size_t>(frame.key)] = true;
        } else {
            const bool wasFocused = input.focused;
            input.focused = true;  // synthetic gestures play whatever the window's focus
            FeedPointer(frame.down, frame.position);
            input.focused = wasFocused;
        }
    }
}

// Edges come from comparing with the held state, so repeating the same state raises no second
// edge. A press and release within one frame leave both edges set.
void Input::FeedPointer(bool down, glm::vec2 position) {
    if (!input.focused) return;
    if (down && !input.pointerHeld) input.pointerDown = true;
    if (!down && input.pointerHeld) input.pointerUp = true;
    input.pointerHeld = down;
    input.pointer = position;
}

void Input::FeedKey(Key key, bool down) {
    if (!input.focused) return;
    const size_t k = static_cast<size_t>(key);
    if (down && !input.keyHeld[k]) input.keyDown[k] = true;
    input.keyHeld[k] = down;
}

// The held states are cleared here because a release that arrives without focus is ignored by the
// Feed calls.
void Input::SetFocus(bool focused) {
    input.focused = focused;
    if (!focused) {
        if (input.pointerHeld) input.pointerUp = true;  // a held finger is let go, not stuck
        input.pointerHeld = false;
        input.keyHeld.fill(false);
    }
}

void Input::QueueTap(glm::vec2 position) {
    // Press and release are separate frames, so the game sees the finger down for one frame.
    Push({{false, Key::back, true, position}, {false, Key::back, false, position}});
}

void Input::QueueSwipe(SwipeDirection direction) {
    // A quick flick from the middle of the screen: a fifth of the height in three frames.
    const glm::vec2 centre = glm::vec2(input.screen) * 0.5f;
    // On a 450 by 800 screen a swipe up goes from (225, 400) through (225, 320) to its release at
    // (225, 240).
    const float length = static_cast<float>(input.screen.y) * 0.2f;
    glm::vec2 d{0};
    switch (direction) {
        case SwipeDirection::left: d = {-length, 0}; break;
        case SwipeDirection::right: d = {length, 0}; break;
        case SwipeDirection::up: d = {0, -length}; break;  // window y grows downwards
        case SwipeDirection::down: d = {0, length}; break;
    }
    Push({{false, Key::back, true, centre}, {false, Key::back, true, centre + d * 0.5f}, {false, Key::back, false, centre + d}});
}

void Input::QueueDoubleTap() {
    const glm::vec2 centre = glm::vec2(input.screen) * 0.5f;
    Push({{false, Key::back, true, centre}, {false, Key::back, false, centre},
          {false, Key::back, true, centre}, {false, Key::back, false, centre}});
}

void Input::QueueKey(Key key) { Push({{true, key, true, {}}}); }

bool Input::gesturesPending() { return input.gestureCount > 0; }

// Keeps the screen size, which belongs to the window. Queued gestures and held input are dropped,
// and focus returns to true.
void Input::Reset() {
    const glm::ivec2 screen = input.screen;
    input = InputState{};
    input.screen = screen;
}
