#pragma once
// The show-or-substitute decision shared by obstacles and collectibles.

#include "platform/core/core.h"

// Lets a content object decide whether it shows: its obstacle's CallStart if it carries one,
// else its collectible's; false when it carries neither (the object is left as it is).
bool DecideContent(GameObject& object);

// Shows a substitute and lets it decide in turn: by its obstacle, else its collectible, else
// each of its direct children is shown and decides. Chains are followed to a depth of
// kMaxSubstituteDepth; a longer chain (a loop in the data) is cut and reported.
void ShowSubstitute(GameObject* substitute);
inline constexpr int kMaxSubstituteDepth = 16;
