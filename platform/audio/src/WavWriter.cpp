/*
 * Streams samples to disk behind a 44-byte header. Open writes that header with a data size of 0,
 * Write appends samples, and Close goes back to fill in the size once it is known. A failed write
 * sets _failed, after which Write refuses more and Close answers false, until the next Open clears
 * it. Numbers are written low byte first, independent of the machine's byte order.
 */
#include "platform/audio/WavWriter.h"

#include <cstring>
#include <limits>

namespace Platform::Audio {

namespace {

void Put16(unsigned char*& p, uint16_t v) {
    *p++ = static_cast<unsigned char>(v & 0xff);
    *p++ = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

} // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::filesystem::path& path, int sampleRate, std::string& error) {
    // Finishes a file that is still open, so one writer can make several in turn.
    Close();
    _sampleRate = sampleRate;
    _samples = 0;
    _failed = false;
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    _file = std::fopen(path.c_str(), "wb");
    if (!_file) {
        error = "cannot write the sound file " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteHeader(0)) {
        error = "cannot write the sound file " + path.string();
        Close();
        return false;
    }
    return true;
}

bool WavWriter::WriteHeader(uint32_t dataBytes) {
    unsigned char header[44];
    unsigned char* p = header;
    std::memcpy(p, "RIFF", 4), p += 4;
    // The RIFF size counts what follows its own field: 36 more header bytes plus the data, so 1000
    // data bytes give 1036. Close caps dataBytes so that this sum fits 32 bits.
    Put32(p, 36 + dataBytes);
    std::memcpy(p, "WAVEfmt ", 8), p += 8;
    Put32(p, 16);                                   // fmt chunk size
    Put16(p, 1);                                    // PCM
    Put16(p, 1);                                    // mono
    Put32(p, static_cast<uint32_t>(_sampleRate));
    Put32(p, static_cast<uint32_t>(_sampleRate) * 2); // bytes a second
    Put16(p, 2);                                    // bytes a frame
    Put16(p, 16);                                   // bits a sample
    std::memcpy(p, "data", 4), p += 4;
    Put32(p, dataBytes);
    // The seek lets Open and Close share this method; afterwards the position is just past the
    // header, where the first Write must begin.
    return std::fseek(_file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, _file) == sizeof header;
}

bool WavWriter::Write(const int16_t* samples, size_t count) {
    if (!_file || _failed) return false;
    // Little-endian on disk whatever the machine.
    unsigned char buffer[4096];
    size_t done = 0;
    while (done < count) {
        // The buffer holds 2048 samples, so 5000 go out as 2048, 2048 and 904.
        const size_t n = std::min(count - done, sizeof buffer / 2);
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(samples[done + i]);
            buffer[2 * i] = static_cast<unsigned char>(v & 0xff);
            buffer[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
        if (std::fwrite(buffer, 2, n, _file) != n) {
            _failed = true;
            return false;
        }
        done += n;
    }
    _samples += count;
    return true;
}

bool WavWriter::Close() {
    // A repeated Close gives the same answer as the first.
    if (!_file) return !_failed;
    const uint64_t bytes = _samples * 2;
    // A RIFF file holds at most 4 GiB; a longer run keeps its samples but not a valid size.
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max() - 36));
    // After a failed write the header is not rewritten and keeps its size of 0. The file is closed
    // either way, and fclose counts towards the result because buffered data may only be written
    // there.
    bool ok = !_failed && WriteHeader(size);
    ok = std::fclose(_file) == 0 && ok;
    _file = nullptr;
    _failed = !ok;
    return ok;
}

} // namespace Platform::Audio
