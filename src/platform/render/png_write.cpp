// PNG files of RGB pictures (screenshots) through libpng.

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/render/render_internal.h"

namespace {

// libpng reports errors by longjmp; everything it touches is plain C data here.
bool WriteRows(FILE* file, int width, int height, const uint8_t* rgb, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng could not start";
        return false;
    }
    // Built before setjmp, so an error jump back there does not skip the vector's construction or
    // destruction.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // Rows point into the caller's bytes without copying, three bytes a pixel: at width 450, row 2
    // starts at byte 2700.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    // The first pass returns zero and goes on; a libpng error in the calls below lands here again
    // with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "libpng failed while writing";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error) {
    // Checked before fopen, whose "wb" mode would already have emptied an existing file.
    if (width <= 0 || height <= 0 || !rgb) {
        error = "an empty picture";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    const bool ok = WriteRows(file, width, height, rgb, error);
    // Closing flushes buffered bytes, so a full disk may only show here. fclose comes first in the
    // condition so the file is closed even after a failed write, while testing ok keeps the
    // earlier error message.
    if (std::fclose(file) != 0 && ok) {
        error = "cannot finish writing " + path;
        return false;
    }
    return ok;
}
