// The kit's clips: loaded by the animation module from content/kit/clips/, listed here so
// the kit can hand them out by name and pose a body without a player.

#include <algorithm>
#include <filesystem>

#include "game/kit/kit_internal.h"

namespace KitInternal {

bool LoadClips(std::string& errors) {
    namespace fs = std::filesystem;
    const std::string folder = ContentPath("kit/clips");
    // Has to come first: the loop below only looks up clips that this call has registered, and
    // reads the files again just for their names.
    LoadAnimationContent(folder);  // logs each entry it refuses
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // A missing folder sets ec and an empty one leaves no files; both end here.
    if (ec || files.empty()) {
        errors += "no clip files in " + folder + "\n";
        return false;
    }
    // Directory order is unspecified. Sorting keeps the order of the clip lists, and so of each
    // player's clips, the same on every machine.
    std::sort(files.begin(), files.end());
    bool ok = true;
    for (const fs::path& file : files) {
        const Json all = ReadJsonFile(file.string());
        if (!all.is_object() || !all.contains("clips") || !all["clips"].is_object()) {
            errors += file.string() + ": not a clip file\n";
            // One bad file or clip makes the result false, but the rest are still listed and every
            // problem is collected in `errors`.
            ok = false;
            continue;
        }
        for (const auto& [name, json] : all["clips"].items()) {
            if (AnimationClip* clip = Assets::Find<AnimationClip>(name)) {
                S().clips.push_back(clip);
                // The same pointers in the same order as `clips`, so the two lists must grow
                // together.
                S().constClips.push_back(clip);
            } else {
                errors += file.filename().string() + ": clip " + name + " did not load\n";
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace KitInternal

namespace Kit {

AnimatorController* MenuController(std::string_view code) {
    return Assets::Find<AnimatorController>("heroMenu/" + std::string(code));
}

// Writes only the bones that have a track; the others keep their current pose, so call ResetPose
// first when an earlier pose must not show through.
void PoseAt(GameObject& root, const AnimationClip& clip, float seconds) {
    // Times outside the clip hold its first or last pose and don't loop: 3 seconds into a 2-second
    // clip gives the pose at 2.
    const float t = std::clamp(seconds, 0.0f, clip.length);
    for (const AnimationTrack& track : clip.tracks) {
        GameObject* bone = track.path.empty() ? &root : root.FindPath(track.path);
        // A track for a bone this body lacks is skipped.
        if (!bone) continue;
        float v[4];
        track.Sample(t, v);
        switch (track.kind) {
            // Rotation samples are ordered w, x, y, z, as glm's constructor expects.
            case AnimationTrack::Kind::rotation: bone->transform().SetLocalRotation(glm::quat(v[0], v[1], v[2], v[3])); break;
            case AnimationTrack::Kind::position: bone->transform().SetLocalPosition({v[0], v[1], v[2]}); break;
            case AnimationTrack::Kind::euler: bone->transform().SetLocalEulerAngles({v[0], v[1], v[2]}); break;
            case AnimationTrack::Kind::scale: bone->transform().SetLocalScale({v[0], v[1], v[2]}); break;
            default: break;  // the kit's clips move bones only
        }
    }
}

}  // namespace Kit
