#pragma once
// Shared inside the shop module: labels, colours, fonts and sounds of its widgets.

#include <string_view>

#include "platform/core/core.h"
#include "platform/ui/ui.h"

namespace Shop {
// The label's text, written only when it changes (no mesh rebuild for the same text).
void SetLabel(const ObjectRef& label, std::string_view text);
// The label's text as a plain decimal integer, from a stack buffer.
void SetNumber(const ObjectRef& label, long long value);
std::string_view LabelText(const ObjectRef& label);
void SetColour(const ObjectRef& label, glm::vec4 colour);
glm::vec4 ColourOf(const ObjectRef& label, glm::vec4 fallback);
// The label's font for the current language and `role`.
void SetFont(const ObjectRef& label, FontRole role);
void ButtonSound();
}  // namespace Shop
