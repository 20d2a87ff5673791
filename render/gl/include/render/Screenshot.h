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

// A read-back in two steps: Start copies the framebuffer into a pixel buffer as one more GPU
// command, and Take, later, maps the buffer and returns the picture of the frame Start saw. A GPU
// copies while the caller goes on with the next frame; Mesa's CPU renderer copies at once, once
// the frame is finished, but still saves the copy into the caller's memory and the wait in Take
// (about a third less time a picture than ReadFramebuffer at 720x1280). Needs the same GL context
// current from Start to Take.
class PendingPicture {
public:
    PendingPicture() = default;
    ~PendingPicture();
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    // The current framebuffer, width x height from its bottom-left corner (a picture not taken
    // yet is dropped).
    void Start(int width, int height);
    bool Pending() const { return _buffer != 0 || !_read.Empty(); }
    // The picture Start asked for; empty when none is pending or the buffer cannot be read.
    Picture Take();

private:
    void Drop();
    unsigned _buffer = 0;
    int _width = 0, _height = 0;
    Picture _read; // WebGL maps no buffer for reading: there the picture is read at once
};

// False with the reason when the file cannot be written (the folder is created when missing).
bool WritePng(const std::filesystem::path& file, const Picture& picture, std::string& error);

// "frame_000120.png"
std::string FrameFileName(int64_t frame);

} // namespace Render
