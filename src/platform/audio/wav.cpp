// RIFF/WAVE reading and writing of 16-bit PCM, little-endian whatever the host.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/audio/audio_internal.h"

namespace audio_internal {
namespace {

// Converts between a Pcm buffer and a WAVE file on disk. The writer checks the shape and size
// first, then emits one fixed 44-byte header followed by the samples. The reader walks the chunks
// in file order, takes channels and rate from the format chunk, skips chunks it doesn't know and
// finishes at the first data chunk. Both sides build numbers byte by byte with shifts, so host
// byte order plays no part. The open handle has an owner that closes it on early returns.
void PutU32(unsigned char* p, uint32_t v) {
    // Lowest byte first: 44100 (0x0000AC44) is stored as 44 AC 00 00.
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
void PutU16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
uint32_t GetU32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift; a plain int would push a top byte of 0x80
    // or more into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t GetU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct FileCloser {
    // unique_ptr calls this only for a non-null handle, so a failed fopen needs no check here.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool WriteWavFile(const std::string& path, const Pcm& pcm) {
    if (pcm.channels < 1 || pcm.channels > 2 || pcm.sampleRate <= 0) return false;
    const uint64_t dataBytes = uint64_t(pcm.samples.size()) * 2;
    // The RIFF size field counts the 36 header bytes after it plus the data, and that sum must fit
    // in 32 bits.
    if (dataBytes > 0xFFFFFFFFull - 36) return false;
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, uint32_t(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);  // integer PCM
    PutU16(h + 22, uint16_t(pcm.channels));
    PutU32(h + 24, uint32_t(pcm.sampleRate));
    // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400, with 4 bytes per frame in
    // the next field.
    PutU32(h + 28, uint32_t(pcm.sampleRate * pcm.channels * 2));
    PutU16(h + 32, uint16_t(pcm.channels * 2));
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, uint32_t(dataBytes));
    if (std::fwrite(h, 1, sizeof h, f.get()) != sizeof h) return false;
    std::vector<unsigned char> body(static_cast<size_t>(dataBytes));
    for (size_t i = 0; i < pcm.samples.size(); ++i) PutU16(&body[2 * i], uint16_t(pcm.samples[i]));
    if (!body.empty() && std::fwrite(body.data(), 1, body.size(), f.get()) != body.size()) return false;
    // Buffered bytes may reach the disk only at the close, so its result decides success.
    // Releasing the handle first keeps the owner from closing it twice.
    return std::fclose(f.release()) == 0;
}

bool ReadWavFile(const std::string& path, Pcm& out, std::string& error) {
    // Cleared before anything can fail, so a false return leaves an empty Pcm, not the caller's
    // old sound.
    out = Pcm{};
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + " is not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    int channels = 0, rate = 0;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, f.get()) != 8) {
            error = path + ": no data chunk";
            return false;
        }
        const uint32_t size = GetU32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, f.get()) != 16) {
                error = path + ": short format chunk";
                return false;
            }
            if (GetU16(fmt) != 1 || GetU16(fmt + 14) != 16) {
                error = path + ": only 16-bit integer PCM is read";
                return false;
            }
            channels = GetU16(fmt + 2);
            rate = int(GetU32(fmt + 4));
            if (channels < 1 || channels > 2 || rate < 1000 || rate > 384000) {
                error = path + ": unsupported channel count or sample rate";
                return false;
            }
            haveFormat = true;
            // Skips any format extension and the pad byte that follows an odd-sized chunk: size 18
            // skips 2 bytes, size 16 none.
            if (std::fseek(f.get(), long(size - 16 + (size & 1)), SEEK_CUR) != 0) {
                error = path + ": truncated";
                return false;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without a format, channels is still 0 and the frame count below would divide by it.
            if (!haveFormat) {
                error = path + ": data before format";
                return false;
            }
            // Never trust the size field for the allocation: read what is really there.
            std::vector<unsigned char> body;
            unsigned char block[65536];
            uint64_t left = size;
            while (left > 0) {
                const size_t want = size_t(std::min<uint64_t>(left, sizeof block));
                const size_t got = std::fread(block, 1, want, f.get());
                body.insert(body.end(), block, block + got);
                // A file that ends early is not an error: the bytes read so far are kept.
                if (got < want) break;
                left -= got;
            }
            // Rounds down to whole frames: 10 bytes of stereo give 10 / 4 = 2 frames, and the last
            // 2 bytes are dropped.
            const size_t frames = body.size() / size_t(2 * channels);
            out.channels = channels;
            out.sampleRate = rate;
            out.samples.resize(frames * size_t(channels));
            for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = int16_t(GetU16(&body[2 * i]));
            return true;
        } else if (std::fseek(f.get(), long(size + (size & 1)), SEEK_CUR) != 0) {
            error = path + ": truncated";
            return false;
        }
    }
}

}  // namespace audio_internal
