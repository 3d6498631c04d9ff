// libFuzzer target: the picture decoder on untrusted bytes, then what the game does with a
// decoded picture (cut to 128 x 128, encode as JPEG). Built and run by scripts/fuzz.
#include "platform/services/services.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Picture image;
    std::string error;
    if (!DecodeImage(data, size, image, PictureLimits{}, &error)) {
        if (error.empty() || image.width != 0 || !image.pixels.empty()) std::abort();
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
        std::abort();
    CropTo(image, 128, 128);
    if (image.width > 128 || image.height > 128 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
        std::abort();
    std::vector<uint8_t> jpeg;
    if (!EncodeJpeg(image, 75, jpeg)) std::abort();
    Picture again;
    if (!DecodeImage(jpeg.data(), jpeg.size(), again) || again.width != image.width || again.height != image.height)
        std::abort();
    return 0;
}
