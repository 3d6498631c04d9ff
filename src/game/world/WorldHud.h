#pragma once
// Pictures and captions on HUD objects (the rival indicator) as the track sees them: on the
// UI's image and text widgets when the object has one, else kept on the object itself (a
// ShownPicture or ShownText), so the game logic and its tests work without widgets.

#include <string>
#include <string_view>

#include "platform/core/core.h"

struct Picture;  // services: decoded pixels

// The picture an image object shows when it has no image widget.
class ShownPicture : public Component {
public:
    Ref<Asset> picture;
};

// The text a label shows when it has no text widget.
class ShownText : public Component {
public:
    std::string text;
};

struct PictureOps {
    // Puts `picture` (a sprite) on the image object (nothing for a missing object).
    static void Set(GameObject* image, const Ref<Asset>& picture);
    // The picture the image object shows (none for a missing object).
    static Ref<Asset> Get(GameObject* image);
    // A sprite of decoded pixels (RGB or RGBA).
    static Ref<Asset> Make(const Picture& pixels);
};

struct CaptionOps {
    // Sets the label's text.
    static void Set(GameObject* label, std::string_view text);
    // The text the label shows ("" when none).
    static std::string_view Get(GameObject* label);
};

// The picture of a downloaded answer, as the rival indicator shows it: decoded (PNG or JPEG),
// cut to its lower-left 128 × 128 pixels at most; false for anything that is not a picture.
bool AvatarFromDownload(const std::string& body, Picture& out);
