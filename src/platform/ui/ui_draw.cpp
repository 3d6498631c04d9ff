// The one place the UI talks to the renderer. Without the render module the agreed calls are
// served by a null implementation that only counts, so the UI still builds and runs headless.
#include "platform/ui/ui_render_contract.h"

#if !TROLVANE_UI_HAS_RENDER
namespace {
TextureId gNextTexture = 1;
}
TextureId Renderer::CreateTexture(int, int, TextureFormat, const void*) { return gNextTexture++; }
void Renderer::UpdateTexture(TextureId, int, int, int, int, const void*) {}
void Renderer::DestroyTexture(TextureId) {}
void Renderer::DrawUi(const UiVertex*, size_t, TextureId) {}
void Renderer::SetUiClip(glm::ivec4) {}
#endif
