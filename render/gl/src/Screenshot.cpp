/*
 * Copies the framebuffer into a top-down RGB picture and saves pictures as PNG files.
 * ReadFramebuffer reads whichever framebuffer is bound for reading, so the frame must be complete
 * there and not yet swapped. WritePng returns false with the reason in `error`.
 */
#include "render/Screenshot.h"

#include "render/GlApi.h"
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>

namespace Render {

std::array<uint8_t, 3> Picture::At(int x, int y) const {
    // Outside the picture everything is black; an empty picture of size 0 x 0 ends here too,
    // before `rgb` is indexed.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture ReadFramebuffer(int width, int height) {
    Picture p;
    if (width <= 0 || height <= 0) return p;
    p.width = width;
    p.height = height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // With a larger alignment left by other code, say 8, rows of odd width would be padded and
    // overrun the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    p.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // GL's rows start at the bottom; pictures start at the top.
    for (int y = 0; y < height; ++y) {
        // With height 4, picture row 0 comes from GL row 3 and row 3 from GL row 0.
        const uint8_t* src = rgba.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        uint8_t* dst = p.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return p;
}

bool WritePng(const std::filesystem::path& file, const Picture& picture, std::string& error) {
    if (picture.Empty()) {
        error = "the picture is empty";
        return false;
    }
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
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
    // Padding to six digits keeps the files in frame order when sorted by name: 42 gives
    // frame_000042.png.
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    return name;
}

} // namespace Render
