// The sound card sink, on SDL's dummy audio driver (no hardware needed): it takes the queued
// frames and keeps its latency bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/AudioDevice.h"

TEST(AudioDeviceTest, QueuesFramesAndStartsOverPastTheLatencyBound) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    auto device = Render::AudioDevice::Open(48000, error);
    ASSERT_TRUE(device) << error;
    const size_t start = device->QueuedSamples(); // the lead-in silence, less what was played
    EXPECT_LE(start, 2400u);
    const std::vector<int16_t> frame(800, 1000);
    device->Queue(frame.data(), frame.size());
    EXPECT_GE(device->QueuedSamples(), 800u);
    // Far more than the card plays: the queue never holds much more than 0.2 s and a frame.
    for (int i = 0; i < 100; ++i) device->Queue(frame.data(), frame.size());
    EXPECT_LE(device->QueuedSamples(), 9600u + 800u);
    ::unsetenv("SDL_AUDIODRIVER");
}
