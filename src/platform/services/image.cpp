// Picture decoding and JPEG encoding for untrusted bytes.
//
// libpng and libjpeg report errors by longjmp. A longjmp must not skip a C++ object that has a
// destructor, so each function that calls setjmp holds only plain C structs; the vectors it
// fills and any value that changes after setjmp live in the caller's frame and are reached
// through a pointer (a local changed after setjmp would be indeterminate after the jump).
#include "platform/services/services.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// libjpeg-turbo's own decoder limit: beyond it a progressive file costs time and not quality.
constexpr int kMaxJpegScans = 500;
// Corrupt-data warnings: a handful is normal in the wild; thousands mean a crafted file.
constexpr int kMaxJpegWarnings = 100;
// Largest ancillary chunk libpng may buffer (colour profiles, texts): all of them are ignored.
constexpr png_alloc_size_t kMaxPngChunkBytes = 1 << 20;

// Everything the decoders change that the caller reads after a jump.
struct DecodeContext {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
    PictureLimits limits;
    Picture* out = nullptr;
    std::vector<uint8_t*>* rows = nullptr;
    char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};
};

void SetMessage(DecodeContext& context, const char* text) {
    std::snprintf(context.message, sizeof context.message, "%s", text);
}

// Sizes the picture and its row table; false when memory runs out (no exception may cross
// the libraries' C frames, so it is caught here, outside any jump).
bool Allocate(DecodeContext& context, int width, int height, int channels) {
    Picture& out = *context.out;
    try {
        out.width = width;
        out.height = height;
        out.channels = channels;
        const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
        out.pixels.assign(stride * static_cast<size_t>(height), 0);
        context.rows->resize(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) (*context.rows)[static_cast<size_t>(y)] = out.pixels.data() + stride * static_cast<size_t>(y);
        return true;
    } catch (...) {
        SetMessage(context, "out of memory");
        return false;
    }
}

bool WithinLimits(DecodeContext& context, unsigned long width, unsigned long height) {
    if (width == 0 || height == 0) {
        SetMessage(context, "empty picture");
        return false;
    }
    if (width > static_cast<unsigned long>(std::max(0, context.limits.maxWidth)) ||
        height > static_cast<unsigned long>(std::max(0, context.limits.maxHeight))) {
        std::snprintf(context.message, sizeof context.message, "picture of %lux%lu is beyond %dx%d", width, height,
                      context.limits.maxWidth, context.limits.maxHeight);
        return false;
    }
    return true;
}

// ---- PNG --------------------------------------------------------------------------------------

void PngRead(png_structp png, png_bytep target, png_size_t length) {
    auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
    if (length > context->size - context->offset) png_error(png, "truncated data");
    std::memcpy(target, context->data + context->offset, length);
    context->offset += length;
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    SetMessage(*static_cast<DecodeContext*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool DecodePng(DecodeContext* context) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, context, PngRead);
    png_set_user_limits(png, static_cast<png_uint_32>(context->limits.maxWidth),
                        static_cast<png_uint_32>(context->limits.maxHeight));
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Only the pixels matter: every chunk but the header, palette, transparency and data
    // (texts, colour profiles, private chunks) is skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!WithinLimits(*context, width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if ((channels != 3 && channels != 4) || rowBytes != static_cast<size_t>(width) * static_cast<size_t>(channels)) {
        SetMessage(*context, "unsupported PNG layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!Allocate(*context, static_cast<int>(width), static_cast<int>(height), channels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_image(png, context->rows->data());
    // The pixels are complete; what follows them (trailing chunks, IEND) is not read, so a
    // picture whose tail was cut off still shows.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG -------------------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    DecodeContext* context;
    int warnings;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    SetMessage(*errors->context, text);
    std::longjmp(errors->jump, 1);
}

void JpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && ++errors->warnings > kMaxJpegWarnings) JpegFail(info);
}

struct JpegProgress {
    jpeg_progress_mgr manager;
};

// A crafted progressive file can hold thousands of tiny scans, each a full pass over the
// coefficients; stop it as libjpeg-turbo's own front end does.
void JpegOnProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        SetMessage(*errors->context, "too many JPEG scans");
        std::longjmp(errors->jump, 1);
    }
}

// The decoder's C structs: they change under setjmp, so they live in the caller's frame.
struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegErrors errors;
    JpegProgress progress;
};

bool DecodeJpeg(DecodeContext* context, JpegDecoder* decoder) {
    jpeg_decompress_struct& info = decoder->info;
    info.err = jpeg_std_error(&decoder->errors.manager);
    decoder->errors.manager.error_exit = JpegFail;
    decoder->errors.manager.emit_message = JpegMessage;
    decoder->errors.context = context;
    decoder->errors.warnings = 0;
    decoder->progress.manager.progress_monitor = JpegOnProgress;
    if (setjmp(decoder->errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &decoder->progress.manager;
    jpeg_mem_src(&info, context->data, static_cast<unsigned long>(context->size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        SetMessage(*context, "JPEG without a picture");
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!WithinLimits(*context, info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 ||
        !Allocate(*context, static_cast<int>(info.output_width), static_cast<int>(info.output_height), 3)) {
        if (!context->message[0]) SetMessage(*context, "unsupported JPEG layout");
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = (*context->rows)[info.output_scanline];
        // A file that ends early is padded by the source manager: the missing rows come out grey.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

struct JpegEncodeErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void JpegEncodeFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegEncodeErrors*>(info->err)->jump, 1);
}

// Everything EncodeJpegInto changes that is read after a jump.
struct JpegEncoder {
    jpeg_compress_struct info;
    JpegEncodeErrors errors;
    unsigned char* buffer;  // malloc'ed by libjpeg's memory destination
    unsigned long size;
};

bool EncodeJpegInto(const Picture& image, int quality, JpegEncoder* encoder) {
    jpeg_compress_struct& info = encoder->info;
    info.err = jpeg_std_error(&encoder->errors.manager);
    encoder->errors.manager.error_exit = JpegEncodeFail;
    if (setjmp(encoder->errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoder->buffer, &encoder->size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but it only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPLE*>(image.pixels.data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, Picture& out, const PictureLimits& limits, std::string* error) {
    out = Picture{};
    std::vector<uint8_t*> rows;
    DecodeContext context;
    context.data = data;
    context.size = size;
    context.limits = limits;
    context.out = &out;
    context.rows = &rows;

    bool ok = false;
    if (!data || size == 0) {
        SetMessage(context, "no data");
    } else if (size > limits.maxBytes) {
        SetMessage(context, "too many bytes");
    } else if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
        ok = DecodePng(&context);
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        JpegDecoder decoder;
        std::memset(&decoder, 0, sizeof decoder);
        ok = DecodeJpeg(&context, &decoder);
    } else {
        SetMessage(context, "not a PNG or JPEG picture");
    }
    if (!ok) {
        out = Picture{};
        if (error) *error = context.message[0] ? context.message : "cannot decode the picture";
    } else if (error) {
        error->clear();
    }
    return ok;
}

bool DecodeImage(std::string_view bytes, Picture& out, const PictureLimits& limits, std::string* error) {
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, limits, error);
}

void CropTo(Picture& image, int maxWidth, int maxHeight) {
    if (image.width <= 0 || image.height <= 0 || image.channels <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                    static_cast<size_t>(image.channels))
        return;  // not a picture this module made: leave it as it is
    const int width = std::max(0, std::min(image.width, maxWidth));
    const int height = std::max(0, std::min(image.height, maxHeight));
    if (width == image.width && height == image.height) return;
    const size_t channels = static_cast<size_t>(image.channels);
    const size_t oldStride = static_cast<size_t>(image.width) * channels;
    const size_t newStride = static_cast<size_t>(width) * channels;
    const size_t firstRow = static_cast<size_t>(image.height - height);  // rows run top to bottom
    // Each row moves to an offset no later than its own, so moving forward never overwrites a
    // row still to be read.
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        std::memmove(image.pixels.data() + y * newStride, image.pixels.data() + (firstRow + y) * oldStride, newStride);
    image.pixels.resize(newStride * static_cast<size_t>(height));
    image.width = width;
    image.height = height;
    if (width == 0 || height == 0) image = Picture{};
}

bool EncodeJpeg(const Picture& image, int quality, std::vector<uint8_t>& out) {
    out.clear();
    constexpr int kMaxJpegSide = 65500;
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxJpegSide || image.height > kMaxJpegSide ||
        (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                   static_cast<size_t>(image.channels))
        return false;
    JpegEncoder encoder;
    std::memset(&encoder, 0, sizeof encoder);
    const bool ok = EncodeJpegInto(image, std::clamp(quality, 1, 100), &encoder);
    if (ok) out.assign(encoder.buffer, encoder.buffer + encoder.size);
    std::free(encoder.buffer);
    return ok;
}
