#pragma once
// The city as data: content/world/city.json holds the track tuning, the districts' palettes,
// the chunk templates (ground, scenery, content per lane: obstacles with their length, speed,
// chance and substitutes, coin rows, pick-ups with their chances) and the scene sequences.
// This builds the templates, the pool and the track from it; content/world/README.md
// describes the format.

#include <string>
#include <vector>

#include "platform/core/core.h"

class CreatePoolTerrains;
class TerrainController;

// The city data, read once from content/world/city.json (a null value when it cannot be read).
const Json& CityData();

// What is wrong with the city as a whole: codes without templates or defined twice, scenes
// too short for the shown window, alternatives never free, entries that are not exactly one
// thing. Empty when the data is sound. (Single bad values are the builder's to log.)
std::vector<std::string> ValidateCity(const Json& city);

// One chunk template (inactive) under `parent`, built from its entry in city["chunks"]. A bad
// value logs a line naming the file, path and field and takes the field's default.
GameObject* BuildChunkTemplate(const JsonView& city, const JsonView& chunk, GameObject* parent);

// The templates (under "CityTemplates") and the pool ("PoolTerrains", Modules::poolTerrains),
// both kept through scene loads. The pool is not started: the loading screen calls CallStart.
CreatePoolTerrains* BuildCityPool(const Json& city);

// Sets the track's tuning and scene lists from the data.
void ConfigureTrack(TerrainController& track, const Json& city);

// The far-city backdrop (Modules::panelFakeCity), a root object in the scene.
GameObject* BuildFakeCity();

// The look of the city around `camera`: camera, light, fog, sky and the curved world.
void SetUpCityView(GameObject& camera);

// The loading scene's part: builds the pool (once per program) and starts it; once the pool
// is complete, loads `nextScene` in the background.
void BuildCityLoading(const std::string& nextScene);

// The main scene's part until the game page exists: the camera with the track, the
// backdrop, and the track rebuilt at the saved run position when the scene starts.
TerrainController* BuildCityMain();
