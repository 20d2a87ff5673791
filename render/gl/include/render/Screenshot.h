#pragma once
// Pictures read back from the GPU and written as RGB PNG files (stb_image_write).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Render {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first, 3 bytes a pixel

    bool Empty() const { return width <= 0 || height <= 0; }
    // x from the left, y from the TOP; black outside.
    std::array<uint8_t, 3> At(int x, int y) const;
    bool operator==(const Picture&) const = default;
};

// The current context's framebuffer (the default one unless another is bound), width x height
// from its bottom-left corner.
Picture ReadFramebuffer(int width, int height);

// False with the reason when the file cannot be written (the folder is created when missing).
bool WritePng(const std::filesystem::path& file, const Picture& picture, std::string& error);

// "frame_000120.png"
std::string FrameFileName(int64_t frame);

} // namespace Render
