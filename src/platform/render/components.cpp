// Mesh renderers, cameras, the light and the curved-world bend: each one joins the
// renderer's list while it is active and enabled.

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/render_internal.h"

// Ties components to the renderer's per-kind lists and does the camera and bend mathematics.
// OnEnable adds a component to its list, and OnDisable and the destructor take it out, with slot_
// passed to both calls. Camera::main and CurvedWorld::active search those lists, so they find only
// components that are currently listed. WorldToScreenPoint chains the view matrix, the projection
// matrix and the pixel size of the camera's output.
TROLVANE_COMPONENT(MeshRenderer, mesh, material);
TROLVANE_COMPONENT(Camera, fieldOfView, nearClipPlane, farClipPlane, clearFlags, backgroundColor, depth, cullingMask,
                   targetTexture);
TROLVANE_COMPONENT(Light, color, intensity);
TROLVANE_COMPONENT(CurvedWorld, xBend, yBend, xBias, yBias);

// Removal is repeated here so that a renderer destroyed while enabled leaves no dangling pointer
// in the list. After a normal OnDisable this is a second removal through the same slot_.
MeshRenderer::~MeshRenderer() { RenderListRemove(RenderList::renderers, slot_); }
void MeshRenderer::OnEnable() { RenderListAdd(RenderList::renderers, this, slot_); }
void MeshRenderer::OnDisable() { RenderListRemove(RenderList::renderers, slot_); }

Camera::~Camera() { RenderListRemove(RenderList::cameras, slot_); }
void Camera::OnEnable() { RenderListAdd(RenderList::cameras, this, slot_); }
void Camera::OnDisable() { RenderListRemove(RenderList::cameras, slot_); }

glm::mat4 Camera::viewMatrix() const {
    const Transform& t = transform();
    // Only position and rotation go in, so scaling the camera's object does not distort the view.
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    // The camera looks along +z; GL's view space looks down −z, so z is mirrored.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(world);
}

glm::mat4 Camera::projectionMatrix(float aspectRatio) const {
    // The angle is vertical. At 0 or 180 degrees the projection has no usable scale, hence the
    // limits.
    const float fov = glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f));
    const float nearPlane = std::max(nearClipPlane, 1e-4f);
    // Keeps the depth range from being empty or reversed: near 0.3 with far 0.1 gives a far plane
    // of 0.301.
    const float farPlane = std::max(farClipPlane, nearPlane + 1e-3f);
    return glm::perspective(fov, std::max(aspectRatio, 1e-4f), nearPlane, farPlane);
}

float Camera::aspect() const {
    glm::ivec2 size = Renderer::windowSize();
    if (const RenderTexture* rt = targetTexture.Get()) size = {rt->width(), rt->height()};
    // A side of zero would give a useless ratio or a division by zero, so a portrait ratio of
    // 0.5625 is used.
    if (size.x <= 0 || size.y <= 0) return 450.0f / 800.0f;
    return static_cast<float>(size.x) / static_cast<float>(size.y);
}

glm::vec3 Camera::WorldToScreenPoint(glm::vec3 world) const {
    glm::ivec2 size = Renderer::windowSize();
    if (const RenderTexture* rt = targetTexture.Get()) size = {rt->width(), rt->height()};
    const glm::vec4 view = viewMatrix() * glm::vec4(world, 1.0f);
    const glm::vec4 clip = projectionMatrix(aspect()) * view;
    // For this projection w is the distance ahead of the camera. Close to zero the point lies in
    // the camera's own plane and the division would blow up, so only the depth is returned.
    if (std::abs(clip.w) < 1e-6f) return {0, 0, -view.z};
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // Pixels count from the top left, so y is flipped: on 450 by 800 the view's centre lands at
    // (225, 400). A point behind the camera still gets x and y; its negative z tells the caller.
    return {(ndc.x * 0.5f + 0.5f) * static_cast<float>(size.x), (0.5f - ndc.y * 0.5f) * static_cast<float>(size.y),
            -view.z};
}

Camera* Camera::main() {
    Camera* first = nullptr;
    for (Component* c : RenderListItems(RenderList::cameras)) {
        auto* camera = static_cast<Camera*>(c);
        // Cameras that draw into a texture are never the main one. Among the rest the first tagged
        // camera wins, then the first in list order, then null.
        if (camera->targetTexture) continue;
        if (camera->gameObject().CompareTag("MainCamera")) return camera;
        if (!first) first = camera;
    }
    return first;
}

Light::~Light() { RenderListRemove(RenderList::lights, slot_); }
void Light::OnEnable() { RenderListAdd(RenderList::lights, this, slot_); }
void Light::OnDisable() { RenderListRemove(RenderList::lights, slot_); }

CurvedWorld::~CurvedWorld() { RenderListRemove(RenderList::curves, slot_); }
void CurvedWorld::OnEnable() { RenderListAdd(RenderList::curves, this, slot_); }
void CurvedWorld::OnDisable() { RenderListRemove(RenderList::curves, slot_); }

CurvedWorld* CurvedWorld::active() {
    const auto items = RenderListItems(RenderList::curves);
    // With several bends enabled, the first in the list is the one in force.
    return items.empty() ? nullptr : static_cast<CurvedWorld*>(items[0]);
}

glm::vec3 CurvedWorld::BendViewPoint(glm::vec3 view) const {
    const float ahead = -view.z;
    // Nothing bends until the point is farther ahead than the bias, and then the shift grows with
    // the square of the excess. With xBend 2 and xBias 10, a point 30 ahead has dx 20 and moves by
    // 2 * 0.001 * 400 = 0.8. z is left alone, so depth does not change.
    const float dx = std::max(ahead - xBias, 0.0f);
    const float dy = std::max(ahead - yBias, 0.0f);
    return {view.x + xBend * 0.001f * dx * dx, view.y + yBend * 0.001f * dy * dy, view.z};
}
