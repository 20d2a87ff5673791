#pragma once
// Where a run's start-up goes, phase by phase, up to the end of its first frame: --debug-log
// prints it then (bench/startup reads the line).
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace Roofshot::App {

class StartupTimes {
public:
    // The time since the last mark (or since this object was made) goes to `phase`.
    void Mark(std::string phase);
    // A part of the phase marked next, measured elsewhere (shown in brackets after it).
    void Part(std::string name, double ms);
    // "start-up 120.5 ms: data 3.1, window and GL context 40.2, first frame 60.0 (fonts 5.1), ..."
    std::string Text() const;

private:
    struct Phase {
        std::string name;
        double ms = 0;
        std::vector<std::pair<std::string, double>> parts;
    };
    std::chrono::steady_clock::time_point _last = std::chrono::steady_clock::now();
    std::vector<Phase> _phases;
    std::vector<std::pair<std::string, double>> _parts; // of the next phase
};

} // namespace Roofshot::App
