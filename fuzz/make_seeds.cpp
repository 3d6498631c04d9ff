// Writes the starting corpus of fuzz_image: small PNGs of every colour type and depth, and
// JPEGs baseline, progressive, grey, with restart markers and in several subsamplings.
// Usage: make_seeds DIR
#include "platform/services/services.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// fopen creates the file but no directory, so DIR must exist already; otherwise the run ends here
// with status 1.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<uint8_t> Png(int width, int height, int colourType, int bitDepth, bool interlaced) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
        png_set_PLTE(png, info, palette, 4);
        // Two alpha values for four colours: entry 0 is opaque, entry 1 transparent, and entries 2
        // and 3, having none, count as opaque.
        png_byte alpha[2] = {255, 0};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("a seed picture");
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    // Samples under 8 bits are packed: 13 pixels take 2 bytes at 1 bit and 4 bytes at 2 bits,
    // against 78 bytes as 16-bit RGB.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(rowBytes);
    // Adam7 needs the whole picture once per pass, seven times in all, and libpng picks the pixels
    // of each pass itself. The rows must come out the same each time, so they depend on i and y
    // alone.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            for (size_t i = 0; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(i * 37 + y * 11);
                // An index past the four-entry palette would be invalid. At 2 bits no value
                // exceeds 3, so only 8-bit indices need the mask.
                if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8) row[i] &= 3;  // 4 colours
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<uint8_t> Jpeg(int width, int height, bool grey, bool progressive, int restartRows, int hSample) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Picks the defaults from in_color_space and resets the sampling and scan settings, so it
    // comes after the former and before the changes below.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 60, TRUE);
    // Only the horizontal luma factor changes; the vertical one keeps its default of 2. With
    // hSample 2 the chroma is halved both ways, with 1 only in height.
    if (!grey) info.comp_info[0].h_samp_factor = hSample;
    if (progressive) jpeg_simple_progression(&info);
    // Counted in rows of MCUs: a 32 x 32 picture with 16 x 16 MCUs has two, so a value of 1 puts
    // one restart marker between them.
    info.restart_in_rows = restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * info.input_components));
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 5 + info.next_scanline * 3);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size are final only after jpeg_finish_compress; libjpeg got the memory from
    // malloc and leaves it to the caller to free.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct PngSeed {
        const char* name;
        int colourType;
        int bitDepth;
        bool interlaced;
    };
    const PngSeed pngs[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},           {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
        {"rgba16-interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},         {"grey4-interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, false},         {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},   {"palette8", PNG_COLOR_TYPE_PALETTE, 8, true},
    };
    // 13 pixels leave the last byte of a packed row partly unused, and 7 rows are enough for every
    // Adam7 pass to hold pixels.
    for (const PngSeed& seed : pngs)
        Save(dir + "/" + seed.name + ".png", Png(13, 7, seed.colourType, seed.bitDepth, seed.interlaced));
    Save(dir + "/baseline.jpg", Jpeg(16, 16, false, false, 0, 2));
    Save(dir + "/baseline-444.jpg", Jpeg(9, 5, false, false, 0, 1));
    Save(dir + "/progressive.jpg", Jpeg(24, 16, false, true, 0, 2));
    Save(dir + "/grey.jpg", Jpeg(8, 24, true, false, 0, 1));
    Save(dir + "/restart.jpg", Jpeg(32, 32, false, false, 1, 2));
    // A flat picture of the frame size fuzz_picture looks for, sent through the game's own encoder
    // instead of Jpeg above.
    Picture view{60, 80, 3, std::vector<uint8_t>(60 * 80 * 3, 90)};
    std::vector<uint8_t> jpeg;
    EncodeJpeg(view, 75, jpeg);
    Save(dir + "/view-60x80.jpg", jpeg);
    return 0;
}
