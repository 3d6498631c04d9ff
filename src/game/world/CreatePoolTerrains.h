#pragma once
// The chunk pool: every scene's code sequence and the instances made for it, one instance per
// physics step while the loading screen shows, kept for the whole program.

#include <string>
#include <vector>

#include "platform/core/core.h"

// One scene's code sequence.
class ListCodeTerrain {
public:
    std::vector<std::string> listTerrain;
    ListCodeTerrain() = default;
    explicit ListCodeTerrain(std::vector<std::string> listTerrainInput) : listTerrain(std::move(listTerrainInput)) {}
};

// One scene's instances; entry j was made for code j of the scene's sequence.
class ListUseTerrain {
public:
    std::vector<Ref<GameObject>> listTerrain;
    ListUseTerrain() = default;
    explicit ListUseTerrain(std::vector<Ref<GameObject>> listTerrainInput) : listTerrain(std::move(listTerrainInput)) {}
};

class CreatePoolTerrains : public Component {
public:
    std::vector<Ref<GameObject>> listTypeTerrain;  // the chunk templates
    std::vector<ListCodeTerrain> listSceneTerrain; // every scene's code sequence, by scene index
    std::vector<ListUseTerrain> listUseTerrain;    // every scene's instances, built at load
    int totalObject = 0;  // instances to build
    int runTime = 0;      // instances built so far
    bool mesStart = false;
    int indexI = 0;       // scene being built
    int indexJ = 0;       // sequence position being built
    std::vector<Ref<GameObject>> listTerrainNow;  // instances of the scene being built

    // Starts building; the loading screen calls it once.
    void CallStart();
    // Building progress 0..1 (1 also when there is nothing to build).
    float GetPercent() const;
    bool complete() const { return mesStart && runTime >= totalObject; }
    // Builds one instance per physics step.
    void FixedUpdate() override;
    // Builds everything that is left now (tools and tests).
    void BuildAll();
    // Every instance, built and to come, keeps room for `count` more children: the pooled
    // objects that ride on a chunk for a while (the sky items of a flight).
    void KeepRoomForRiders(int count);

private:
    int roomForRiders_ = 0;
    void BuildOne();
    void CloseFinishedScenes();
    const GameObject* FindTemplate(const std::string& code) const;
};

template <>
struct detail::FieldCodec<ListCodeTerrain> {
    static constexpr bool kHasRefs = false;
    static void Write(const ListCodeTerrain& v, Json& out, const WriteContext& context) {
        out = Json::object();
        FieldCodec<std::vector<std::string>>::Write(v.listTerrain, out["listTerrain"], context);
    }
    static void Read(ListCodeTerrain& v, const Json& in, const ReadContext& context) {
        if (in.is_object() && in.contains("listTerrain"))
            FieldCodec<std::vector<std::string>>::Read(v.listTerrain, in["listTerrain"], context);
    }
};

template <>
struct detail::FieldCodec<ListUseTerrain> {
    static constexpr bool kHasRefs = true;
    using Codec = FieldCodec<std::vector<Ref<GameObject>>>;
    static void Write(const ListUseTerrain& v, Json& out, const WriteContext& context) {
        out = Json::object();
        Codec::Write(v.listTerrain, out["listTerrain"], context);
    }
    static void Read(ListUseTerrain& v, const Json& in, const ReadContext& context) {
        if (in.is_object() && in.contains("listTerrain")) Codec::Read(v.listTerrain, in["listTerrain"], context);
    }
    static void Remap(ListUseTerrain& v, const RemapFunction& map) { Codec::Remap(v.listTerrain, map); }
};
