/*
 * Lets game code set and read the picture or caption of a HUD object without knowing whether it
 * carries a UI widget. A setter uses the widget when there is one and otherwise keeps the value on
 * a fallback component, added on first use; the getters look in the same order, so they find what
 * was set. Downloaded bytes become a picture in two steps: AvatarFromDownload decodes and crops
 * them, and PictureOps::Make turns the pixels into a sprite.
 */
#include "game/world/WorldHud.h"

#include "game/state/Modules.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(ShownPicture, picture);
TROLVANE_COMPONENT(ShownText, text);

void PictureOps::Set(GameObject* image, const Ref<Asset>& picture) {
    if (!image) return;
    if (auto* widget = image->GetComponent<Image>()) {
        // An asset that is not a Sprite, or none at all, clears the widget's picture.
        widget->sprite = dynamic_cast<Sprite*>(picture.Get());
        return;
    }
    auto* shown = image->GetComponent<ShownPicture>();
    if (!shown) shown = &image->AddComponent<ShownPicture>();
    shown->picture = picture;
}

Ref<Asset> PictureOps::Get(GameObject* image) {
    if (!image) return {};
    if (const auto* widget = image->GetComponent<Image>()) return widget->sprite;
    const auto* shown = image->GetComponent<ShownPicture>();
    return shown ? shown->picture : Ref<Asset>();
}

Ref<Asset> PictureOps::Make(const Picture& pixels) {
    // Starting from 255 leaves alpha opaque when the source has only three channels.
    std::vector<uint8_t> rgba(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * 4, 255);
    const size_t channels = static_cast<size_t>(pixels.channels);
    for (size_t i = 0; i * channels + channels - 1 < pixels.pixels.size() && i * 4 < rgba.size(); ++i)
        for (size_t c = 0; c < std::min<size_t>(channels, 4); ++c) rgba[i * 4 + c] = pixels.pixels[i * channels + c];
    return Sprite::Create("avatar", pixels.width, pixels.height, rgba.data());
}

void CaptionOps::Set(GameObject* label, std::string_view text) {
    if (!label) return;
    SceneOps::SetText(label, text);
    if (label->GetComponent<Text>()) return;
    auto* shown = label->GetComponent<ShownText>();
    if (!shown) shown = &label->AddComponent<ShownText>();
    shown->text.assign(text);
}

// The view points into the component's own string, so copy it before the caption changes or the
// object goes.
std::string_view CaptionOps::Get(GameObject* label) {
    if (!label) return {};
    if (const auto* widget = label->GetComponent<Text>()) return widget->text;
    const auto* shown = label->GetComponent<ShownText>();
    return shown ? std::string_view(shown->text) : std::string_view();
}

bool AvatarFromDownload(const std::string& body, Picture& out) {
    constexpr int kAvatarSide = 128;
    if (!DecodeImage(std::string_view(body), out)) return false;
    CropTo(out, kAvatarSide, kAvatarSide);
    return out.width > 0 && out.height > 0;
}
