/*
 * Turns RGBA8 pixel rows into an RGB PNG file and reads a PNG back, both through libpng. Writing
 * uses libpng's row-by-row interface, where an error jumps back to a setjmp point. Reading uses
 * its simplified png_image interface, where an error is a return value. Both functions answer
 * false with a message when they fail, and no state lasts between calls.
 */
#include "host/app/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/os/printable.h"

namespace {
// An err of 0 leaves the reason off, since libpng can stop on an error of its own that sets no
// errno.
std::string WriteError(const char* path, int err) {
    return "cannot write " + Host_Printable(path) + (err ? std::string(": ") + std::strerror(err) : "");
}

// Closes the file on the early returns; the writer clears f after its own fclose so that the file
// is not closed twice.
struct File {
    FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};
} // namespace

bool Screenshot_WritePng(const char* path, const std::vector<u8>& rgba, u32 width, u32 height,
                         std::string* error) {
    // The cast makes the product size_t, so it does not wrap at 32 bits. A 2 x 2 picture needs 16
    // bytes; a longer buffer is accepted and its tail ignored.
    if (rgba.size() < (size_t)width * height * 4 || width == 0 || height == 0) {
        if (error) *error = "no picture to write";
        return false;
    }
    File file{std::fopen(path, "wb")};
    if (!file.f) {
        if (error) *error = "cannot create " + Host_Printable(path) + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "libpng: out of memory";
        return false;
    }
    // Built before the setjmp, so that an error jump does not cross its construction.
    std::vector<u8> row((size_t)width * 3);
    errno = 0;
    // Zero on the first pass; an error in one of the png calls below comes back here with a
    // nonzero value. errno is saved before the clean-up can change it.
    if (setjmp(png_jmpbuf(png))) {
        const int err = errno;
        png_destroy_write_struct(&png, &info);
        if (error) *error = WriteError(path, err);
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (u32 y = 0; y < height; ++y) {
        const u8* src = &rgba[(size_t)y * width * 4];
        for (u32 x = 0; x < width; ++x) {
            // Four bytes in, three out, alpha dropped: pixel 2 goes from bytes 8-10 to bytes 6-8.
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // a full disk shows only when the buffered bytes go out
    bool ok = std::fflush(file.f) == 0 && !std::ferror(file.f);
    int err = errno;
    // fclose can fail too, but its errno counts only if the flush went well, so the first failure
    // is the one reported.
    if (std::fclose(file.f) != 0 && ok) ok = false, err = errno;
    file.f = nullptr;
    if (!ok && error) *error = WriteError(path, err);
    return ok;
}

bool Screenshot_ReadPng(const char* path, std::vector<u8>* rgba, u32* width, u32* height,
                        std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        if (error) *error = std::string("cannot read ") + path + ": " + image.message;
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it; libpng
    // converts the file's own pixel format to this one.
    image.format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps. On failure rgba is already resized, but
    // width and height are untouched.
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        if (error) *error = std::string("cannot decode ") + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}
