#include "game/world/WorldHud.h"

#include "game/state/Modules.h"

#include "platform/services/services.h"

TROLVANE_COMPONENT(ShownPicture, picture);
TROLVANE_COMPONENT(ShownText, text);

void PictureOps::Set(GameObject* image, const Ref<Asset>& picture) {
    if (!image) return;
    if (setPicture) {
        setPicture(*image, picture);
        return;
    }
    auto* shown = image->GetComponent<ShownPicture>();
    if (!shown) shown = &image->AddComponent<ShownPicture>();
    shown->picture = picture;
}

Ref<Asset> PictureOps::Get(GameObject* image) {
    if (!image) return {};
    if (getPicture) return getPicture(*image);
    const auto* shown = image->GetComponent<ShownPicture>();
    return shown ? shown->picture : Ref<Asset>();
}

Ref<Asset> PictureOps::Make(const Image& pixels) {
    if (makePicture) return makePicture(pixels);
    auto picture = std::make_unique<PixelPicture>();
    picture->name = "avatar";
    picture->width = pixels.width;
    picture->height = pixels.height;
    picture->channels = pixels.channels;
    picture->pixels = pixels.pixels;
    return Assets::Add(std::move(picture));
}

bool AvatarFromDownload(const std::string& body, Image& out) {
    constexpr int kAvatarSide = 128;
    if (!DecodeImage(std::string_view(body), out)) return false;
    CropTo(out, kAvatarSide, kAvatarSide);
    return out.width > 0 && out.height > 0;
}

void CaptionOps::Set(GameObject* label, std::string_view text) {
    if (!label) return;
    SceneOps::SetText(label, text);
    auto* shown = label->GetComponent<ShownText>();
    if (!shown) shown = &label->AddComponent<ShownText>();
    shown->text.assign(text);
}

const std::string& CaptionOps::Get(GameObject* label) {
    static const std::string kNone;
    const auto* shown = label ? label->GetComponent<ShownText>() : nullptr;
    return shown ? shown->text : kNone;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
