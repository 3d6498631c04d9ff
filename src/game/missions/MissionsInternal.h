#pragma once
// Shared inside the missions module: the letter row's timer, labels and the offer tables' state.

#include <string_view>

#include "platform/core/core.h"

namespace Missions {
// Sets a label's text through the text widget (or the scene's text handler when installed).
void SetLabel(GameObject* label, std::string_view text);
bool OffersLoaded();
}  // namespace Missions
