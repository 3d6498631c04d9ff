// Clips and graphs: keyframe sampling, the property registry, binding tracks to objects,
// applying poses, and loading clips and animator graphs from data.
#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/anim/anim_internal.h"

// ---------------------------------------------------------------------------------------
// Properties

namespace {
// A deque keeps every registered property at a fixed address: bindings point at them.
std::deque<AnimProperty>& PropertyList() {
    // Built on the first call, so a module may register its properties from a static initialiser,
    // whatever order the source files are initialised in.
    static std::deque<AnimProperty> list;
    return list;
}

// Ties a property name in the data to its kind and to the floats stored per key. Rotation counts 4
// because its keys are kept as quaternions, although the data gives three angles.
struct BuiltIn {
    const char* name;
    AnimationTrack::Kind kind;
    int components;
};
constexpr BuiltIn kBuiltIns[] = {
    {"position", AnimationTrack::Kind::position, 3}, {"rotation", AnimationTrack::Kind::rotation, 4},
    {"euler", AnimationTrack::Kind::euler, 3},       {"scale", AnimationTrack::Kind::scale, 3},
    {"active", AnimationTrack::Kind::active, 1},
};
}  // namespace

// The float count is clamped to 1..4 because sampling, blending and cross-fade buffers all hold
// four floats.
void AnimProperties::Register(AnimProperty property) {
    property.components = std::clamp(property.components, 1, 4);
    for (AnimProperty& p : PropertyList())
        if (p.name == property.name) {
            // Assigned in place, so a binding that already holds this property's address calls the
            // new functions from then on.
            p = std::move(property);
            return;
        }
    PropertyList().push_back(std::move(property));
}

// The address returned stays good while more properties are added, which is what lets Bind keep it
// in a binding. An unknown name gives nullptr.
const AnimProperty* AnimProperties::Find(std::string_view name) {
    for (const AnimProperty& p : PropertyList())
        if (p.name == name) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Tracks

void AnimationTrack::AddKey(float time, std::initializer_list<float> value) {
    // Must be asked before the new time goes in: Prepared compares key counts, and one extra time
    // would make it false on every call.
    const bool wasPrepared = Prepared();
    times.push_back(time);
    if (kind == Kind::rotation) {
        // Missing angles read as 0 and values past the third are ignored, so the four floats
        // ParseTrack passes are fine here.
        const float* v = value.begin();
        const glm::vec3 euler(value.size() > 0 ? v[0] : 0.0f, value.size() > 1 ? v[1] : 0.0f,
                              value.size() > 2 ? v[2] : 0.0f);
        glm::quat q = anim_internal::QuatFromEuler(euler);
        // Keep neighbouring keys in the same hemisphere so linear steps take the short way.
        if (values.size() >= 4) {
            const float* p = &values[values.size() - 4];
            // q and -q are the same rotation, so the sign is free to choose. After a key at 0° (1,
            // 0, 0, 0), a key at 270° about y comes out as (-0.707, 0, 0.707, 0); the dot product
            // is -0.707, so it is stored as (0.707, 0, -0.707, 0), a quarter turn the other way.
            if (p[0] * q.w + p[1] * q.x + p[2] * q.y + p[3] * q.z < 0) q = -q;
        }
        values.insert(values.end(), {q.w, q.x, q.y, q.z});
    } else {
        // A lone value fills every component, otherwise missing ones become 0: for a scale track
        // {2} gives 2, 2, 2 and {1, 2} gives 1, 2, 0.
        for (int c = 0; c < components; ++c)
            values.push_back(size_t(c) < value.size() ? value.begin()[c] : (value.size() == 1 ? value.begin()[0] : 0.0f));
    }
    if (!wasPrepared) return;  // keys came in by hand: this track is sampled the long way
    const size_t n = times.size();
    // Taken after the insertions above, which may have moved the storage.
    const float* last = &values[(n - 1) * size_t(components)];
    // Each key is compared exactly with the first one, so a single differing key turns the flag
    // off for good.
    if (n > 1) constant_ = constant_ && std::equal(last, last + components, values.data());
    if (kind == Kind::rotation && n > 1) {
        // The step's cosine and arc as slerp works them out: they hold for the whole step.
        const glm::quat a(last[-4], last[-3], last[-2], last[-1]), b(last[0], last[1], last[2], last[3]);
        // The angle comes from the absolute cosine, while the signed one is stored first so that
        // Sample can tell when to flip the second key. Keys at 0° and 90° about y give 0.707,
        // 0.785 (half the turn, in radians) and 0.707. Should rounding push the cosine above 1,
        // acos gives NaN, but Sample then takes its mix branch and does not read the angle.
        const float cosTheta = std::abs(glm::dot(a, b));
        const float angle = std::acos(cosTheta);
        // Three floats per step: the step from key i to key i + 1 starts at arcs_[i * 3]. A lone
        // first key adds nothing, so there is one entry fewer than there are keys.
        arcs_.insert(arcs_.end(), {glm::dot(a, b), angle, std::sin(angle)});
    }
    // Set last, once the flag and the arcs cover the new key; from here on Prepared holds again.
    prepared_ = n;
}

void AnimationTrack::Sample(float time, float* out) const {
    uint32_t cursor = UINT32_MAX;  // no step known: a search
    Sample(time, out, cursor);
}

// Works in three stages: times outside the keys take the nearest end key, then the step around
// `time` is found and remembered in `cursor`, then the two keys of that step are blended by the
// track's interpolation.
void AnimationTrack::Sample(float time, float* out, uint32_t& cursor) const {
    const size_t n = times.size();
    const int dims = components;
    // Callers read a fixed number of floats whatever the track holds, so the unused ones must be
    // defined. A track without keys yields all zeros.
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    if (n == 0) return;
    auto key = [&](size_t i) { return &values[i * size_t(dims)]; };
    // Together with the end test below, this leaves only times strictly between the first and last
    // key, so the search always finds a step with a key on both sides.
    if (n == 1 || time <= times[0] || constant()) {
        std::copy_n(key(0), dims, out);
        return;
    }
    if (time >= times[n - 1]) {
        std::copy_n(key(n - 1), dims, out);
        return;
    }
    // The step holding `time` (the last key at or before it): where the last sample was, the
    // one after it, or a search.
    auto holds = [&](size_t at) { return at + 1 < n && times[at] <= time && time < times[at + 1]; };
    // With keys at 0, 0.5 and 1 and a time of 0.7, a cursor of 1 fits at once and a cursor of 0
    // fits after one move. Any other cursor, such as one left from the end of the previous loop
    // pass, goes to the search: upper_bound finds index 2, less one is step 1.
    size_t i = cursor;
    if (!holds(i)) {
        if (holds(i + 1)) ++i;
        else i = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    }
    cursor = uint32_t(i);
    const float span = times[i + 1] - times[i];
    // How far into the step the time lies, from 0 to 1: for 0.7 between keys at 0.5 and 1 it is
    // 0.4.
    float u = span > 0 ? (time - times[i]) / span : 1.0f;
    if (interpolation == Interpolation::step) {
        std::copy_n(key(i), dims, out);
        return;
    }
    // The cubic has zero slope at both ends, so motion starts and stops gently at each key: 0.25
    // becomes 0.156, while 0.5 stays 0.5. Smooth rotations use it too, since the curve further
    // down works on separate numbers and would not keep a quaternion at unit length.
    if (interpolation == Interpolation::ease || (interpolation == Interpolation::smooth && kind == Kind::rotation))
        u = u * u * (3.0f - 2.0f * u);
    const float* a = key(i);
    const float* b = key(i + 1);
    if (kind == Kind::rotation) {
        const glm::quat x(a[0], a[1], a[2], a[3]), y(b[0], b[1], b[2], b[3]);
        glm::quat q;
        if (Prepared()) {
            // glm::slerp with the step's cosine and arc from AddKey: the same numbers.
            const float* arc = &arcs_[i * 3];
            const glm::quat z = arc[0] < 0 ? -y : y;
            // For nearly equal keys sin(angle) is close to 0 and dividing by it would blow up, so
            // the components are mixed directly.
            if (std::abs(arc[0]) > 1.0f - glm::epsilon<float>())
                q = glm::quat(glm::mix(x.w, z.w, u), glm::mix(x.x, z.x, u), glm::mix(x.y, z.y, u), glm::mix(x.z, z.z, u));
            else
                q = (std::sin((1.0f - u) * arc[1]) * x + std::sin(u * arc[1]) * z) / arc[2];
        } else {
            // Keys pushed in by hand have no stored arcs, so the arc is worked out on every
            // sample.
            q = glm::slerp(x, y, u);
        }
        // w goes first, the order of the stored keys and of the captured and held values.
        out[0] = q.w;
        out[1] = q.x;
        out[2] = q.y;
        out[3] = q.z;
        return;
    }
    if (interpolation == Interpolation::smooth) {
        // Catmull-Rom through the neighbouring keys (the end keys stand in for missing ones).
        const float* p0 = key(i > 0 ? i - 1 : i);
        // The curve passes through a and b, while p0 and p3 shape its slope there. For keys 0, 1,
        // 0 the middle of the first step has p0 = a = 0, b = 1 and p3 = 0, which gives 0.5625
        // where a straight line gives 0.5. It may overshoot the keys' values.
        const float* p3 = key(i + 2 < n ? i + 2 : i + 1);
        const float u2 = u * u, u3 = u2 * u;
        for (int c = 0; c < dims; ++c)
            out[c] = 0.5f * (2.0f * a[c] + (-p0[c] + b[c]) * u + (2.0f * p0[c] - 5.0f * a[c] + 4.0f * b[c] - p3[c]) * u2 +
                             (-p0[c] + 3.0f * a[c] - 3.0f * b[c] + p3[c]) * u3);
        return;
    }
    for (int c = 0; c < dims; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
}

// Settles the kind and float count from the property name, which AddKey relies on, so keys come
// after this call. The reference points into the `tracks` vector and may dangle after the next
// AddTrack: finish one track before adding another.
AnimationTrack& AnimationClip::AddTrack(std::string path, std::string property, Interpolation interpolation) {
    AnimationTrack track;
    track.path = std::move(path);
    track.property = std::move(property);
    track.interpolation = interpolation;
    track.kind = AnimationTrack::Kind::custom;
    track.components = 1;
    for (const BuiltIn& b : kBuiltIns)
        if (track.property == b.name) {
            track.kind = b.kind;
            track.components = b.components;
        }
    // On and off have nothing between them, so whatever interpolation was asked for is replaced.
    if (track.kind == AnimationTrack::Kind::active) track.interpolation = Interpolation::step;
    // A name not registered yet keeps one float per key; ParseTrack corrects that from the first
    // key.
    if (track.kind == AnimationTrack::Kind::custom)
        if (const AnimProperty* p = AnimProperties::Find(track.property)) track.components = p->components;
    tracks.push_back(std::move(track));
    return tracks.back();
}

// An event goes behind those with the same time, so events sharing a time fire in the order they
// were added: with events at 0.2 and 0.5, another at 0.5 lands third.
void AnimationClip::AddEvent(float time, std::string function) {
    auto at = std::upper_bound(events.begin(), events.end(), time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    events.insert(at, AnimationEvent{time, std::move(function)});
}

// An exact, case-sensitive match that returns the first hit, which is why ParseController refuses
// a second state of the same name.
int AnimatorController::FindState(std::string_view name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return int(i);
    return -1;
}

int AnimatorController::FindTrigger(std::string_view name) const {
    for (size_t i = 0; i < triggers.size(); ++i)
        if (triggers[i] == name) return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------
// Binding and applying

namespace anim_internal {

// May be called again for the same clip: bindings that are alive stay, and only the gaps are
// filled, so objects and components created later are picked up. A null clip empties the playhead.
void Bind(anim_detail::Playhead& playhead, const AnimationClip* clip, GameObject& root) {
    // Another clip means other tracks, so cursors, captured values and owed poses all go. A pose
    // still owed is lost here unless SettleHeld was called first.
    if (playhead.boundClip.Get() != clip) {
        playhead.bindings.clear();
        playhead.bindings.resize(clip ? clip->tracks.size() : 0);
        playhead.holding = false;
        // The handle type takes a non-const clip; nothing here changes it.
        playhead.boundClip = const_cast<AnimationClip*>(clip);
    }
    if (!clip) return;
    for (size_t i = 0; i < clip->tracks.size(); ++i) {
        const AnimationTrack& track = clip->tracks[i];
        anim_detail::Binding& b = playhead.bindings[i];
        // An object not found leaves the target empty, and the other functions skip that track
        // until a later call finds it.
        if (!b.target) b.target = root.FindPath(track.path);
        if (track.kind != AnimationTrack::Kind::custom) continue;
        if (!b.property) b.property = AnimProperties::Find(track.property);
        // The lookup belongs to the property, so it has to wait until both the property and the
        // object are known.
        if (b.property && b.target && !b.component) b.component = b.property->find(*b.target);
    }
}

// Needs the bindings made by Bind. Each kind is stored in the layout that ApplyTrack blends from:
// quaternions w first, euler tracks in degrees, the active flag as 0 or 1.
void CaptureFrom(anim_detail::Playhead& playhead, const AnimationClip& clip) {
    for (size_t i = 0; i < clip.tracks.size() && i < playhead.bindings.size(); ++i) {
        const AnimationTrack& track = clip.tracks[i];
        anim_detail::Binding& b = playhead.bindings[i];
        float* f = b.from;
        GameObject* target = b.target.Get();
        // With no object to read, the start value keeps whatever it held before.
        if (!target) continue;
        const Transform& t = target->transform();
        switch (track.kind) {
        case AnimationTrack::Kind::position: {
            const glm::vec3 p = t.localPosition();
            f[0] = p.x, f[1] = p.y, f[2] = p.z;
            break;
        }
        case AnimationTrack::Kind::rotation: {
            const glm::quat q = t.localRotation();
            f[0] = q.w, f[1] = q.x, f[2] = q.y, f[3] = q.z;
            break;
        }
        case AnimationTrack::Kind::euler: {
            const glm::vec3 e = t.localEulerAngles();
            f[0] = e.x, f[1] = e.y, f[2] = e.z;
            break;
        }
        case AnimationTrack::Kind::scale: {
            const glm::vec3 s = t.localScale();
            f[0] = s.x, f[1] = s.y, f[2] = s.z;
            break;
        }
        case AnimationTrack::Kind::active: f[0] = target->activeSelf() ? 1.0f : 0.0f; break;
        case AnimationTrack::Kind::custom: {
            const Component* c = b.component.Get();
            if (c && b.property && b.property->get) b.property->get(*c, f);
            else f[0] = std::nanf("");  // cannot be read back: no blend for this one
            break;
        }
        }
    }
}

namespace {

// The kinds whose writing may be put off while an object is hidden. An active track must not be
// among them: skipped on a hidden object, it could not switch that object back on. Custom
// properties have no local value for ReadLocal to compare.
bool MovesTransform(AnimationTrack::Kind kind) {
    return kind != AnimationTrack::Kind::active && kind != AnimationTrack::Kind::custom;
}

// The local value a transform track writes (rotations as a quaternion, w first).
void ReadLocal(const Transform& t, AnimationTrack::Kind kind, float* out) {
    // Euler tracks are read as a quaternion too, because that is what they write in the end. All
    // four floats are filled for each kind, since SettleHeld compares all four.
    glm::vec3 v(0.0f);
    if (kind == AnimationTrack::Kind::position) v = t.localPosition();
    else if (kind == AnimationTrack::Kind::scale) v = t.localScale();
    else {
        const glm::quat q = t.localRotation();
        out[0] = q.w, out[1] = q.x, out[2] = q.y, out[3] = q.z;
        return;
    }
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = 0.0f;
}

// Writes one track's value at `time` into its target.
void ApplyTrack(const AnimationTrack& track, anim_detail::Binding& b, GameObject& target, float time, float weight) {
    float v[4];
    track.Sample(time, v, b.cursor);
    // NaN in the first float is CaptureFrom's mark for a property that cannot be read back; such a
    // track jumps to the clip's value at once instead of fading.
    const bool blend = weight < 1.0f && !std::isnan(b.from[0]);
    Transform& t = target.transform();
    switch (track.kind) {
        case AnimationTrack::Kind::position:
        case AnimationTrack::Kind::euler:
        case AnimationTrack::Kind::scale: {
            glm::vec3 value(v[0], v[1], v[2]);
            if (blend) value = glm::mix(glm::vec3(b.from[0], b.from[1], b.from[2]), value, weight);
            // Setting an unchanged value would still mark the transform as moved.
            if (track.kind == AnimationTrack::Kind::position) {
                if (t.localPosition() != value) t.SetLocalPosition(value);
            } else if (track.kind == AnimationTrack::Kind::scale) {
                if (t.localScale() != value) t.SetLocalScale(value);
            } else {
                // Degrees turn into a rotation only after sampling and blending. A linear track
                // from 0 to 720 thus passes 180 at a quarter of its time; as quaternions both keys
                // would be the same rotation and nothing would turn.
                const glm::quat q = QuatFromEuler(value);
                if (t.localRotation() != q) t.SetLocalRotation(q);
            }
            break;
        }
        case AnimationTrack::Kind::rotation: {
            glm::quat q(v[0], v[1], v[2], v[3]);
            // Goes from the captured rotation at weight 0 towards the clip's at weight 1, along
            // the shorter arc.
            if (blend) q = glm::slerp(glm::quat(b.from[0], b.from[1], b.from[2], b.from[3]), q, weight);
            if (t.localRotation() != q) t.SetLocalRotation(q);
            break;
        }
        case AnimationTrack::Kind::active: {
            // A flag cannot fade, so it switches halfway: an object that was on and is off in the
            // clip stays on at weight 0.3 and goes off from 0.5.
            const bool active = (blend && weight < 0.5f ? b.from[0] : v[0]) >= 0.5f;
            if (target.activeSelf() != active) target.SetActive(active);
            break;
        }
        case AnimationTrack::Kind::custom: {
            Component* c = b.component.Get();
            if (!c && b.property) {
                b.component = b.property->find(target);  // the component may have come later
                c = b.component.Get();
            }
            if (!c || !b.property) break;
            // The sampled value is overwritten with the blend, so the setter gets `components`
            // finished floats either way.
            if (blend)
                for (int k = 0; k < track.components; ++k) v[k] = b.from[k] + (v[k] - b.from[k]) * weight;
            b.property->set(*c, v);
            break;
        }
    }
}

}  // namespace

// Writes tracks in their list order, each from its own binding, so Bind must have run for this
// clip. A track without a living object is skipped.
void ApplyPose(anim_detail::Playhead& playhead, const AnimationClip& clip, float time, float weight, bool skipHidden) {
    // The shorter of the two counts, in case tracks were added to the clip after it was bound.
    const size_t count = std::min(clip.tracks.size(), playhead.bindings.size());
    // Debts are counted afresh on each call: this pose replaces the one owed before, so nothing
    // older has to be caught up.
    playhead.holding = false;
    for (size_t i = 0; i < count; ++i) {
        const AnimationTrack& track = clip.tracks[i];
        anim_detail::Binding& b = playhead.bindings[i];
        GameObject* target = b.target.Get();
        b.held = false;
        if (!target) continue;
        // Visibility is tested track by track, after the earlier tracks were written. An active
        // track that shows the object therefore lets transform tracks later in the list be written
        // in the same call, while those before it are left owed.
        if (skipHidden && !target->activeInHierarchy() && MovesTransform(track.kind)) {
            // Nobody sees it: no sampling, no matrices below it; the pose is owed instead.
            b.held = true;
            // The value as it stands now, so that SettleHeld can tell whether something else wrote
            // to the object in the meantime.
            ReadLocal(target->transform(), track.kind, b.heldOver);
            playhead.holding = true;
            continue;
        }
        ApplyTrack(track, b, *target, time, weight);
    }
    // One time and weight serve all held bindings, because this same call skipped them all.
    if (playhead.holding) playhead.poseTime = time, playhead.poseWeight = weight;
}

// Samples at the time and weight of the last ApplyPose, not at the present one, so a shown object
// gets the pose it would have had by then. Bindings that were not held are left alone.
bool SettleHeld(anim_detail::Playhead& playhead, const AnimationClip& clip, bool all) {
    if (!playhead.holding) return true;
    const size_t count = std::min(clip.tracks.size(), playhead.bindings.size());
    bool left = false;
    for (size_t i = 0; i < count; ++i) {
        anim_detail::Binding& b = playhead.bindings[i];
        if (!b.held) continue;
        GameObject* target = b.target.Get();
        // Still hidden, so the debt stays for a later call; with `all` it is written even so.
        if (target && !all && !target->activeInHierarchy()) {
            left = true;
            continue;
        }
        // Cleared before the object is checked, so the debt of a destroyed object is dropped
        // instead of being carried for ever.
        b.held = false;
        if (!target) continue;
        float now[4];
        ReadLocal(target->transform(), clip.tracks[i].kind, now);
        // The comparison is exact. If x was 1 when the track was skipped and is now 5, the 5
        // stays; if it is still 1, the owed pose is written.
        if (!std::equal(now, now + 4, b.heldOver)) continue;  // written since: that value stands
        ApplyTrack(clip.tracks[i], b, *target, playhead.poseTime, playhead.poseWeight);
    }
    playhead.holding = left;
    return !left;
}

}  // namespace anim_internal

// ---------------------------------------------------------------------------------------
// Loading

namespace {

// Returns false so that a parser can report and leave in one statement. A caller that passes no
// `error` just gets the failure.
bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// `out` is written only on success, so a default set by the caller survives a bad value.
bool ReadFloat(const Json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    out = float(d);
    return true;
}

// A failure may leave a half-filled track in the clip. That does no harm because LoadAnimationClip
// throws the whole clip away.
bool ParseTrack(const Json& def, AnimationClip& clip, std::string* error) {
    if (!def.is_object() || !def.contains("property") || !def["property"].is_string())
        return Fail(error, "a track needs a 'property' name");
    // Unknown names are errors because a misspelt 'interp' would otherwise load as linear without
    // a word.
    for (auto it = def.begin(); it != def.end(); ++it)
        if (it.key() != "path" && it.key() != "property" && it.key() != "interp" && it.key() != "keys" &&
            it.key() != "comment")
            return Fail(error, "unknown track field '" + it.key() + "'");
    const std::string property = def["property"];
    std::string path;
    if (def.contains("path")) {
        if (!def["path"].is_string()) return Fail(error, "'path' must be a string");
        path = def["path"];
    }
    Interpolation interpolation = Interpolation::linear;
    if (def.contains("interp")) {
        const Json& i = def["interp"];
        // Comparing the JSON value itself needs no type check first: a number or a list equals
        // none of the names and ends at the error.
        if (i == "step") interpolation = Interpolation::step;
        else if (i == "linear") interpolation = Interpolation::linear;
        else if (i == "ease") interpolation = Interpolation::ease;
        else if (i == "smooth") interpolation = Interpolation::smooth;
        else return Fail(error, "'interp' must be step, linear, ease or smooth");
    }
    const std::string where = "track '" + path + "' " + property;
    if (!def.contains("keys") || !def["keys"].is_array() || def["keys"].empty())
        return Fail(error, where + ": needs a list of [time, value] keys");

    const Json& keys = def["keys"];
    // Comes before the keys are read, since it decides the kind and float count they are checked
    // against.
    AnimationTrack& track = clip.AddTrack(path, property, interpolation);
    if (track.kind == AnimationTrack::Kind::custom && !AnimProperties::Find(property)) {
        // Owned by a module that may register it later; the first key says its size.
        const Json& first = keys[0].is_array() && keys[0].size() == 2 ? keys[0][1] : Json();
        // A first value that is a list of 3 gives three floats per key, a plain number gives one.
        // A list of 6 is cut to 4 and then refused below, as its length no longer matches.
        track.components = first.is_array() ? int(std::clamp<size_t>(first.size(), 1, 4)) : 1;
        static std::vector<std::string> warned;  // once per name, not once per track
        if (std::find(warned.begin(), warned.end(), property) == warned.end()) {
            warned.push_back(property);
            LogWarning("anim: no animatable property '%s' is registered yet", property.c_str());
        }
    }
    // Rotations are written as three Euler angles in the data although four floats are stored.
    const int expected = track.kind == AnimationTrack::Kind::rotation ? 3 : track.components;
    float lastTime = -1.0f;
    for (const Json& key : keys) {
        if (!key.is_array() || key.size() != 2) return Fail(error, where + ": a key is [time, value]");
        float time = 0;
        if (!ReadFloat(key[0], time) || time < 0) return Fail(error, where + ": key times are seconds ≥ 0");
        // Equal times pass and make a jump: with keys at 0, 1, 1 and 2, sampling at 1 finds the
        // later of the two, and times just before it still approach the earlier one.
        if (time < lastTime) return Fail(error, where + ": keys must be in time order");
        lastTime = time;
        float v[4] = {0, 0, 0, 0};
        const Json& value = key[1];
        if (value.is_boolean() && track.kind == AnimationTrack::Kind::active) {
            v[0] = value.get<bool>() ? 1.0f : 0.0f;
        } else if (value.is_number() && (expected == 1 || track.kind == AnimationTrack::Kind::scale)) {
            // A scale of 2 becomes 2, 2, 2. For a track of one float the two copies are ignored by
            // AddKey.
            ReadFloat(value, v[0]);
            v[1] = v[2] = v[0];  // a single number is a uniform scale
        } else if (value.is_array() && int(value.size()) == expected) {
            for (int c = 0; c < expected; ++c)
                if (!ReadFloat(value[size_t(c)], v[c])) return Fail(error, where + ": values are numbers");
        } else {
            return Fail(error, where + ": each value needs " + std::to_string(expected) + " number(s)");
        }
        // Four values are handed over whatever the kind; AddKey takes as many as the track needs,
        // or the first three as angles for a rotation.
        track.AddKey(time, {v[0], v[1], v[2], v[3]});
    }
    return true;
}

// Fields are handled in whatever order the object yields them, so checks that involve more than
// one field wait until the loop is done.
bool ParseClip(const Json& def, AnimationClip& clip, std::string* error) {
    if (!def.is_object()) return Fail(error, "a clip must be an object");
    bool haveLength = false;
    for (auto it = def.begin(); it != def.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        if (key == "length") {
            if (!ReadFloat(v, clip.length) || clip.length < 0 || clip.length > 3600)
                return Fail(error, "'length' must be seconds between 0 and 3600");
            haveLength = true;
        } else if (key == "wrap") {
            if (v == "once") clip.wrapMode = WrapMode::once;
            else if (v == "loop") clip.wrapMode = WrapMode::loop;
            else if (v == "clampForever") clip.wrapMode = WrapMode::clampForever;
            else return Fail(error, "'wrap' must be once, loop or clampForever");
        } else if (key == "tracks") {
            if (!v.is_array()) return Fail(error, "'tracks' must be a list");
            for (const Json& t : v)
                if (!ParseTrack(t, clip, error)) return false;
        } else if (key == "events") {
            if (!v.is_array()) return Fail(error, "'events' must be a list");
            for (const Json& e : v) {
                float time = 0;
                if (!e.is_object() || !e.contains("time") || !ReadFloat(e["time"], time) || time < 0 ||
                    !e.contains("function") || !e["function"].is_string() || e["function"].get_ref<const std::string&>().empty())
                    return Fail(error, "an event is {\"time\": seconds, \"function\": name}");
                // AddEvent sorts as it inserts, so the data may list events in any order.
                clip.AddEvent(time, e["function"]);
            }
        } else if (key != "comment") {
            return Fail(error, "unknown clip field '" + key + "'");
        }
    }
    // The latest key or event. A track's last key is its latest because ParseTrack insists on time
    // order.
    float end = 0;
    for (const AnimationTrack& t : clip.tracks)
        if (!t.times.empty()) end = std::max(end, t.times.back());
    for (const AnimationEvent& e : clip.events) end = std::max(end, e.time);
    // Without a 'length' the clip ends with its last key or event: keys up to 1.2 and an event at
    // 1.5 give 1.5. A stated length may fall short of that by 0.0001 at most, which leaves room
    // for rounding.
    if (!haveLength) clip.length = end;
    else if (end > clip.length + 1e-4f) return Fail(error, "a key or event lies past the clip's length");
    // Wrapping divides the time by the length, so a loop needs one above 0.
    if (clip.wrapMode == WrapMode::loop && clip.length <= 0) return Fail(error, "a looping clip needs a length");
    return true;
}

// States are read first because the entry and the transitions refer to them by index. The clips
// they name must already be registered.
bool ParseController(const Json& def, AnimatorController& graph, std::string* error) {
    if (!def.is_object() || !def.contains("states") || !def["states"].is_array() || def["states"].empty())
        return Fail(error, "a graph needs a non-empty 'states' list");
    for (auto it = def.begin(); it != def.end(); ++it)
        if (it.key() != "entry" && it.key() != "states" && it.key() != "transitions" && it.key() != "comment")
            return Fail(error, "unknown graph field '" + it.key() + "'");
    for (const Json& s : def["states"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
            return Fail(error, "a state needs a 'name'");
        AnimatorController::State state;
        state.name = s["name"];
        if (graph.FindState(state.name) >= 0) return Fail(error, "state '" + state.name + "' appears twice");
        for (auto it = s.begin(); it != s.end(); ++it) {
            const std::string& key = it.key();
            const Json& v = it.value();
            if (key == "name" || key == "comment") continue;
            if (key == "clip") {
                // A value that is not a string ends in the same error as an unknown name; v.dump()
                // shows it as written.
                AnimationClip* clip = v.is_string() ? Assets::Find<AnimationClip>(v.get<std::string>()) : nullptr;
                if (!clip) return Fail(error, "state '" + state.name + "': no clip named " + v.dump());
                state.clip = clip;
                // Copied at load time, so changing the clip's wrap mode later does not change this
                // state.
                state.loop = clip->wrapMode == WrapMode::loop;
            } else if (key == "speed") {
                if (!ReadFloat(v, state.speed) || state.speed < 0)
                    return Fail(error, "state '" + state.name + "': 'speed' must be a number ≥ 0");
            } else if (key == "loop") {
                // Only the type is checked here, which lets the read after the loop take the value
                // without another test.
                if (!v.is_boolean()) return Fail(error, "state '" + state.name + "': 'loop' must be true or false");
            } else {
                return Fail(error, "state '" + state.name + "': unknown field '" + key + "'");
            }
        }
        if (s.contains("loop")) state.loop = s["loop"].get<bool>();  // after the clip, which sets a default
        graph.states.push_back(std::move(state));
    }
    graph.entry = 0;
    if (def.contains("entry")) {
        // An entry that is not a string becomes -1 and so shares the error for an unknown name.
        graph.entry = def["entry"].is_string() ? graph.FindState(def["entry"].get<std::string>()) : -1;
        if (graph.entry < 0) return Fail(error, "'entry' must name a state");
    }
    // The const reference keeps the temporary alive to the end of the function, so a graph without
    // transitions simply loops over an empty list.
    const Json& transitions = def.contains("transitions") ? def["transitions"] : Json::array();
    if (!transitions.is_array()) return Fail(error, "'transitions' must be a list");
    for (const Json& t : transitions) {
        if (!t.is_object()) return Fail(error, "a transition must be an object");
        AnimatorController::Transition tr;
        const std::string from = t.contains("from") && t["from"].is_string() ? t["from"].get<std::string>() : "";
        const std::string to = t.contains("to") && t["to"].is_string() ? t["to"].get<std::string>() : "";
        const std::string where = "transition " + from + " -> " + to;
        // "Any" is a reserved word here: as a source it means every state, even if a state bears
        // that name.
        tr.from = from == "Any" ? -1 : graph.FindState(from);
        tr.to = graph.FindState(to);
        // -1 stands both for "Any" and for a name not found, so the text has to be looked at again
        // to tell them apart.
        if ((tr.from < 0 && from != "Any") || tr.to < 0)
            return Fail(error, where + ": 'from' (a state or \"Any\") and 'to' must name states");
        for (auto it = t.begin(); it != t.end(); ++it) {
            const std::string& key = it.key();
            const Json& v = it.value();
            if (key == "from" || key == "to" || key == "comment") continue;
            if (key == "trigger") {
                if (!v.is_string() || v.get_ref<const std::string&>().empty())
                    return Fail(error, where + ": 'trigger' must be a name");
                // There is no separate list of triggers: each new name is added when first used
                // and shared afterwards. If the first and third transitions both use "jump", both
                // get the same index.
                tr.trigger = graph.FindTrigger(v.get<std::string>());
                if (tr.trigger < 0) {
                    tr.trigger = int(graph.triggers.size());
                    graph.triggers.push_back(v.get<std::string>());
                }
            } else if (key == "exitTime") {
                if (!ReadFloat(v, tr.exitTime) || tr.exitTime < 0)
                    return Fail(error, where + ": 'exitTime' must be a normalized time ≥ 0");
            } else if (key == "toSelf") {
                if (!v.is_boolean()) return Fail(error, where + ": 'toSelf' must be true or false");
                tr.toSelf = v.get<bool>();
            } else {
                return Fail(error, where + ": unknown field '" + key + "'");
            }
        }
        // With neither, nothing would ever say when to take the transition. Both together are
        // accepted.
        if (tr.trigger < 0 && tr.exitTime < 0) return Fail(error, where + ": needs a 'trigger' or an 'exitTime'");
        // Exit time is measured in passes of the source state, and an any-state transition has no
        // single source to measure.
        if (tr.from < 0 && tr.exitTime >= 0) return Fail(error, where + ": an exit time needs a source state");
        // Kept in data order, which decides between transitions that fit at the same time.
        graph.transitions.push_back(tr);
    }
    return true;
}

}  // namespace

// The clip is parsed while still privately owned and handed to the registry only when complete, so
// a bad description leaves nothing half-built behind.
AnimationClip* LoadAnimationClip(std::string name, const Json& description, std::string* error) {
    auto clip = std::make_unique<AnimationClip>();
    clip->name = std::move(name);
    if (!ParseClip(description, *clip, error)) return nullptr;
    return Assets::Add(std::move(clip));
}

// Works like LoadAnimationClip; the clips its states name have to be loaded before this call.
AnimatorController* LoadAnimatorController(std::string name, const Json& description, std::string* error) {
    auto graph = std::make_unique<AnimatorController>();
    graph->name = std::move(name);
    if (!ParseController(description, *graph, error)) return nullptr;
    return Assets::Add(std::move(graph));
}

int LoadAnimationContent(const std::string& folder) {
    namespace fs = std::filesystem;
    // With an error code the directory walk reports failure here instead of throwing.
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
    // A failure partway through the walk also ends here, so files already listed are not loaded.
    if (ec) {
        LogError("anim: cannot read the folder %s: %s", folder.c_str(), ec.message().c_str());
        return 0;
    }
    // Directory order is unspecified; sorting makes the load order, and with it the log, the same
    // on each run.
    std::sort(files.begin(), files.end());
    std::vector<Json> documents;
    for (const fs::path& file : files) {
        Json doc = ReadJsonFile(file.string());
        if (!doc.is_object()) {
            if (!doc.is_null()) LogError("anim: %s must hold {\"clips\": ..., \"controllers\": ...}", file.c_str());
            // An empty document holds the place, because the loops below use one index for both
            // `files` and `documents`.
            documents.emplace_back();
            continue;
        }
        // An unknown section is only logged; the known ones in the same file still load.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it.key() != "clips" && it.key() != "controllers" && it.key() != "comment")
                LogError("anim: %s: unknown section '%s'", file.filename().c_str(), it.key().c_str());
        documents.push_back(std::move(doc));
    }
    int count = 0;
    // Every clip first, so a graph may use clips of any file.
    for (const char* section : {"clips", "controllers"}) {
        for (size_t i = 0; i < files.size(); ++i) {
            const Json& doc = documents[i];
            if (!doc.is_object() || !doc.contains(section)) continue;
            if (!doc[section].is_object()) {
                LogError("anim: %s: '%s' must map names to descriptions", files[i].filename().c_str(), section);
                continue;
            }
            for (auto it = doc[section].begin(); it != doc[section].end(); ++it) {
                std::string error;
                // Both section names begin with 'c', so the second letter decides: "cl" for clips,
                // "co" for controllers.
                const bool ok = section[0] == 'c' && section[1] == 'l'
                                    ? LoadAnimationClip(it.key(), it.value(), &error) != nullptr
                                    : LoadAnimatorController(it.key(), it.value(), &error) != nullptr;
                // A bad entry costs only itself: it is logged with its file and name, and the loop
                // goes on to the next.
                if (ok) ++count;
                else LogError("anim: %s: %s \"%s\": %s", files[i].filename().c_str(), section, it.key().c_str(), error.c_str());
            }
        }
    }
    return count;
}
