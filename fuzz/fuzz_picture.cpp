// libFuzzer target: the picture check run on every relayed frame. It must never read outside
// the bytes, and what it accepts has the markers and the 60 x 80 frame it promises. Built and
// run by scripts/fuzz.
#include "protocol/protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    uint16_t seq = 0;
    if (const auto jpeg = Protocol::PictureFromFrame(bytes, &seq)) {
        if (jpeg->size() + Protocol::kPictureHeader != size) std::abort();
        (void)Protocol::CheckPicture(*jpeg);
    }
    if (!Protocol::CheckPicture(bytes)) return 0;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[size - 2] != 0xFF || data[size - 1] != 0xD9) std::abort();
    bool frame = false;
    for (size_t i = 0; i + 8 < size; ++i)
        frame |= data[i] == 0xFF && data[i + 1] == 0xC0 && data[i + 5] == 0 && data[i + 6] == 80 && data[i + 7] == 0 &&
                 data[i + 8] == 60;
    if (!frame) std::abort();
    return 0;
}
