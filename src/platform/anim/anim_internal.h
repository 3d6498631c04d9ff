#pragma once
// Shared by the animation module's .cpp files: quaternion helpers, pose application and the
// event walk over a playhead's step.
#include <algorithm>
#include <cmath>

#include "platform/anim/anim.h"

namespace anim_internal {

// Euler degrees to a rotation, applied z, then x, then y (the engine's convention).
inline glm::quat QuatFromEuler(glm::vec3 degrees) {
    const glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// Ties every track of `clip` to its object below `root` (and component, for registered
// properties). Targets already bound and alive are kept; missing ones are looked up again.
void Bind(anim_detail::Playhead& playhead, const AnimationClip* clip, GameObject& root);

// Records the present values of every bound property, the start of a cross-fade.
void CaptureFrom(anim_detail::Playhead& playhead, const AnimationClip& clip);

// Applies the clip's pose at `time` seconds; `weight` < 1 blends from the captured values.
// With `skipHidden`, transform tracks of objects not active in the hierarchy are left as they
// are and marked owed (Binding::held, Playhead::holding); SettleHeld writes them later.
void ApplyPose(anim_detail::Playhead& playhead, const AnimationClip& clip, float time, float weight,
               bool skipHidden = false);

// Writes the owed pose into held bindings whose targets are shown again (or every held one
// with `all`), unless their value was changed since. Returns true when none is left owed.
bool SettleHeld(anim_detail::Playhead& playhead, const AnimationClip& clip, bool all);

// The time inside the clip at which to sample a playhead at `time`.
inline float SampleTime(const AnimationClip& clip, bool loop, double time) {
    const double length = clip.length;
    if (length <= 0) return 0.0f;
    if (loop) return float(std::fmod(std::max(0.0, time), length));
    return float(std::clamp(time, 0.0, length));
}

// Calls `fire(event)` for every event whose time lies in (from, to] — or [from, to] when
// `inclusive` — counting each loop pass, in time order. Stops early when `fire` returns
// false (the player was restarted, stopped or switched off by the call).
template <class Fire>
bool FireEvents(const AnimationClip& clip, bool loop, double from, double to, bool inclusive, Fire&& fire) {
    if (clip.events.empty() || to < from) return true;
    const double length = clip.length;
    auto due = [&](double t) { return (t > from || (inclusive && t == from)) && t <= to; };
    if (!loop || length <= 0) {
        for (const AnimationEvent& e : clip.events)
            if (due(e.time) && !fire(e)) return false;
        return true;
    }
    // A pass starts at pass × length; the first one at 0 (an event at the length ends a pass
    // and never fires at the very start).
    const long long first = std::max(0LL, static_cast<long long>(std::floor(from / length)) - 1);
    const long long last = std::min(static_cast<long long>(std::floor(to / length)), first + 100000);
    for (long long pass = first; pass <= last; ++pass)
        for (const AnimationEvent& e : clip.events)
            if (due(double(pass) * length + e.time) && !fire(e)) return false;
    return true;
}

}  // namespace anim_internal
