#pragma once
// Writes a mix to a mono 16-bit PCM WAV file as it is made; Close writes the final sizes into the
// header. A run's file is the same bytes for the same samples.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace Platform::Audio {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with the reason in `error` when the file cannot be made.
    bool Open(const std::filesystem::path& path, int sampleRate, std::string& error);
    bool Write(const int16_t* samples, size_t count);
    // Writes the header's sizes and closes; false when any write failed.
    bool Close();

    bool IsOpen() const { return _file != nullptr; }
    uint64_t SamplesWritten() const { return _samples; }

private:
    bool WriteHeader(uint32_t dataBytes);

    std::FILE* _file = nullptr;
    int _sampleRate = 0;
    uint64_t _samples = 0;
    bool _failed = false;
};

} // namespace Platform::Audio
