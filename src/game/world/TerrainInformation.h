#pragma once
// The descriptor of a terrain chunk: its code, length and alternatives, and the content it
// records once (when the pool is built) and restores each time the chunk is laid.

#include <string>
#include <vector>

#include "platform/core/core.h"

class TerrainInformation : public Component {
public:
    std::string codeTerrain = "A00";
    float lengthTerrain = 5;  // along z; the position is the centre
    std::vector<std::string> listTerrainRan;  // codes that may replace it at its sequence position
    int percentRan = 0;       // chance in percent that an alternative replaces it
    bool supportMenu = true;  // may be the first chunk under the idle hero in the menu
    Ref<GameObject> objectTwoSide;    // decoration shown unless the effects level is 2
    Ref<GameObject> containDisplays;  // direct children: content shown by default
    Ref<GameObject> containInsteads;  // direct children: substitutes, hidden by default
    Ref<GameObject> coinDisplays;     // groups of content shown by default
    Ref<GameObject> coinInsteads;     // groups of substitutes
    std::vector<Ref<GameObject>> listObjectChilds;  // further content (or groups of it)
    std::vector<Ref<GameObject>> listDisplays;      // recorded default content
    std::vector<Ref<GameObject>> listInsteads;      // recorded substitutes
    std::vector<glm::vec3> listOriginPointDisplays; // their local positions, same index
    std::vector<glm::vec3> listOriginPointInsteads;
    int runReset = 0;      // next object of a spread restore
    int typeReset = 0;     // phase of a spread restore: 0 substitutes, 1 defaults
    bool startReset = false;
    int handelPerTime = 10;  // steps of a spread restore per frame

    // Records the content; once per instance while the pool is built.
    void GetStart();
    // Restores the content when the chunk is laid: spread over frames, or at once.
    void Restart(bool handleSafe);
    // Advances a spread restore.
    void Update() override;

private:
    void RestoreSubstitute(size_t index);
    void RestoreDefault(size_t index);
};
