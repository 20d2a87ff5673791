/*
 * Reads the framebuffer back into top-down RGB pictures and writes them as PNG files.
 * ReadFramebuffer does it in one blocking call. PendingPicture splits it in two: Start queues a
 * copy into a pixel buffer, and a later Take maps that buffer and converts it, so the wait falls
 * on Take. Both paths convert through FromRgba, and both need the GL context current.
 */
#include "render/Screenshot.h"

#include "render/GlApi.h"
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace Render {

std::array<uint8_t, 3> Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    // Three bytes per pixel, row by row from the top: at width 4, pixel (1, 2) starts at byte (2 *
    // 4 + 1) * 3 = 27.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

namespace {

size_t RgbaBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }

// GL's RGBA rows start at the bottom; pictures are RGB and start at the top.
Picture FromRgba(const uint8_t* rgba, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Flips the rows: at height 4, picture row 0 comes from GL row 3.
        const uint8_t* src = rgba + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        uint8_t* dst = p.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return p;
}

} // namespace

Picture ReadFramebuffer(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> rgba(RgbaBytes(width, height));
    // Rows must follow each other without padding, as RgbaBytes and FromRgba count on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return FromRgba(rgba.data(), width, height);
}

PendingPicture::~PendingPicture() { Drop(); }

void PendingPicture::Drop() {
    if (_buffer) glDeleteBuffers(1, &_buffer);
    // Zeroed so that a second Drop, from Take and then the destructor, deletes nothing.
    _buffer = 0;
    _read = {};
}

void PendingPicture::Start(int width, int height) {
    // A picture started earlier but not taken is discarded.
    Drop();
    if (width <= 0 || height <= 0) return;
#ifdef __EMSCRIPTEN__
    // WebGL 2 cannot map a buffer for reading, so the pixels are fetched here and Take only hands
    // them over.
    _read = ReadFramebuffer(width, height);
#else
    _width = width;
    _height = height;
    glGenBuffers(1, &_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, _buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(RgbaBytes(width, height)), nullptr, GL_STREAM_READ);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); // into the buffer
    // While a pack buffer is bound, glReadPixels takes its pointer as an offset into it, which
    // would break ReadFramebuffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glFlush(); // the GPU starts on the frame and its copy now
#endif
}

Picture PendingPicture::Take() {
    if (!_read.Empty()) {
        Picture p = std::move(_read);
        Drop();
        return p;
    }
    Picture p;
#ifndef __EMSCRIPTEN__
    if (!_buffer) return {};
    glBindBuffer(GL_PIXEL_PACK_BUFFER, _buffer);
    const auto bytes = static_cast<GLsizeiptr>(RgbaBytes(_width, _height));
    // Mapping waits until the GPU has finished the copy; if it fails, the returned picture stays
    // empty.
    if (const void* rgba = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
        p = FromRgba(static_cast<const uint8_t*>(rgba), _width, _height);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    Drop();
#endif
    return p;
}

bool WritePng(const std::filesystem::path& file, const Picture& picture, std::string& error) {
    if (picture.Empty()) {
        error = "the picture is empty";
        return false;
    }
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // A folder that already exists leaves ec clear.
    if (ec) {
        error = "cannot create " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    if (!stbi_write_png(file.c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3)) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::string FrameFileName(int64_t frame) {
    char name[48];
    // Pads to six digits so names sort by frame: 42 gives frame_000042.png. Longer numbers are not
    // cut, and the longest int64_t still fits in 48 bytes.
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    return name;
}

} // namespace Render
