// Keyframed clips: reading content/kit/clips/*.json and sampling a pose.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "game/kit/kit_internal.h"

namespace {

// The last key at or before `time` and the factor towards the next one.
void Bracket(const std::vector<KitKey>& keys, float time, size_t& index, float& factor) {
    index = 0;
    factor = 0;
    if (keys.size() < 2 || time <= keys.front().time) return;
    if (time >= keys.back().time) {
        index = keys.size() - 1;
        return;
    }
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const KitKey& k) { return t < k.time; });
    index = static_cast<size_t>(next - keys.begin()) - 1;
    const float span = keys[index + 1].time - keys[index].time;
    factor = span > 1e-6f ? (time - keys[index].time) / span : 0.0f;
}

bool ReadKeys(const Json& list, bool rotation, std::vector<KitKey>& out, std::string& error) {
    if (!list.is_array() || list.empty()) {
        error = "a track needs a list of [time, x, y, z] keys";
        return false;
    }
    for (const Json& k : list) {
        if (!k.is_array() || k.size() != 4 || !k[0].is_number() || !k[1].is_number() || !k[2].is_number() ||
            !k[3].is_number()) {
            error = "a key must be [time, x, y, z]";
            return false;
        }
        KitKey key;
        key.time = k[0].get<float>();
        key.value = {k[1].get<float>(), k[2].get<float>(), k[3].get<float>()};
        if (!std::isfinite(key.time) || !std::isfinite(key.value.x) || !std::isfinite(key.value.y) ||
            !std::isfinite(key.value.z)) {
            error = "a key holds a number that is not finite";
            return false;
        }
        if (!out.empty() && key.time < out.back().time) {
            error = "keys must be in time order";
            return false;
        }
        if (rotation) key.rotation = KitShapes::Euler(key.value);
        out.push_back(key);
    }
    return true;
}

}  // namespace

bool KitClip::FromJson(const Json& json, std::string& error) {
    if (!json.is_object()) {
        error = "a clip must be an object";
        return false;
    }
    length = json.value("length", 0.0f);
    if (!(length > 0) || !std::isfinite(length)) {
        error = "a clip needs a length > 0";
        return false;
    }
    const std::string wrap = json.value("wrapMode", std::string("once"));
    if (wrap == "loop") wrapMode = KitWrap::loop;
    else if (wrap == "once") wrapMode = KitWrap::once;
    else if (wrap == "clampForever") wrapMode = KitWrap::clampForever;
    else {
        error = "unknown wrapMode '" + wrap + "'";
        return false;
    }
    tracks.clear();
    const Json& list = json.contains("tracks") ? json["tracks"] : Json();
    if (!list.is_array()) {
        error = "a clip needs a list of tracks";
        return false;
    }
    for (const Json& t : list) {
        KitTrack track;
        if (!t.is_object() || !t.contains("bone") || !t["bone"].is_string()) {
            error = "a track needs a bone name";
            return false;
        }
        track.bone = t["bone"].get<std::string>();
        if (t.contains("rotation") && !ReadKeys(t["rotation"], true, track.rotation, error)) return false;
        if (t.contains("position") && !ReadKeys(t["position"], false, track.position, error)) return false;
        tracks.push_back(std::move(track));
    }
    events.clear();
    if (json.contains("events") && json["events"].is_array()) {
        for (const Json& e : json["events"]) {
            if (!e.is_object() || !e.contains("function") || !e["function"].is_string()) continue;
            events.push_back({e.value("time", 0.0f), e["function"].get<std::string>()});
        }
    }
    return true;
}

void KitClip::Sample(GameObject& root, float time) const {
    float t = time;
    if (wrapMode == KitWrap::loop) {
        t = std::fmod(time, length);
        if (t < 0) t += length;
    } else {
        t = std::clamp(time, 0.0f, length);
    }
    for (const KitTrack& track : tracks) {
        GameObject* bone = root.name() == track.bone ? &root : root.Find(track.bone);
        if (!bone) continue;
        size_t i = 0;
        float f = 0;
        if (!track.rotation.empty()) {
            Bracket(track.rotation, t, i, f);
            const glm::quat a = track.rotation[i].rotation;
            const glm::quat b = track.rotation[std::min(i + 1, track.rotation.size() - 1)].rotation;
            bone->transform().SetLocalRotation(glm::slerp(a, b, f));
        }
        if (!track.position.empty()) {
            Bracket(track.position, t, i, f);
            const glm::vec3 a = track.position[i].value;
            const glm::vec3 b = track.position[std::min(i + 1, track.position.size() - 1)].value;
            bone->transform().SetLocalPosition(glm::mix(a, b, f));
        }
    }
}

namespace KitInternal {

bool LoadClips(std::string& errors) {
    namespace fs = std::filesystem;
    const fs::path folder = ContentPath("kit/clips");
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    if (ec || files.empty()) {
        errors += "no clip files in " + folder.string() + "\n";
        return false;
    }
    std::sort(files.begin(), files.end());
    bool ok = true;
    for (const fs::path& file : files) {
        const Json all = ReadJsonFile(file.string());
        if (!all.is_object()) {
            errors += file.string() + ": not a clip file\n";
            ok = false;
            continue;
        }
        for (const auto& [name, json] : all.items()) {
            auto clip = std::make_unique<KitClip>();
            clip->name = name;
            std::string error;
            if (!clip->FromJson(json, error)) {
                errors += file.filename().string() + ": " + name + ": " + error + "\n";
                ok = false;
                continue;
            }
            S().clips.push_back(Assets::Add(std::move(clip)));
        }
    }
    return ok;
}

}  // namespace KitInternal
