#pragma once
// Pictures and captions on HUD objects (the rival indicator) as the track sees them. The UI
// installs the handlers that put a picture on its image widgets; until then the picture is
// kept on the object in a ShownPicture, so the game logic and its tests work without widgets.
// Captions go to the label through SceneOps::SetText and are remembered beside it, because
// the passing effect shows the caption the indicator shows.

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/core.h"

struct Image;  // services: decoded pixels

// A decoded picture as an asset, when no UI handler makes a sprite of it.
class PixelPicture : public Asset {
public:
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;  // rows from the top
};

// The picture an image object shows, when no UI handler is installed.
class ShownPicture : public Component {
public:
    Ref<Asset> picture;
};

struct PictureOps {
    static inline std::function<void(GameObject& image, const Ref<Asset>& picture)> setPicture;
    static inline std::function<Ref<Asset>(GameObject& image)> getPicture;
    static inline std::function<Ref<Asset>(const Image& pixels)> makePicture;

    // Puts `picture` on the image object (nothing for a missing object).
    static void Set(GameObject* image, const Ref<Asset>& picture);
    // The picture the image object shows (none for a missing object).
    static Ref<Asset> Get(GameObject* image);
    // A picture asset of decoded pixels.
    static Ref<Asset> Make(const Image& pixels);
};

// The text a label was last given through CaptionOps.
class ShownText : public Component {
public:
    std::string text;
};

struct CaptionOps {
    // Sets the label's text (SceneOps::SetText) and remembers it.
    static void Set(GameObject* label, std::string_view text);
    // The text last set through Set ("" when none).
    static const std::string& Get(GameObject* label);
};

// ASCII letters in capitals; other bytes (UTF-8 sequences) are kept as they are.
std::string ToUpperAscii(std::string_view text);

// The picture of a downloaded answer, as the rival indicator shows it: decoded (PNG or JPEG),
// cut to its lower-left 128 × 128 pixels at most; false for anything that is not a picture.
bool AvatarFromDownload(const std::string& body, Image& out);
