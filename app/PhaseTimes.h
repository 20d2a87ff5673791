#pragma once
// Where a stretch of a run's time goes, phase by phase: --debug-log prints the start-up (up to
// the end of the first frame) and the shut-down this way (bench/startup reads the lines).
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace Roofshot::App {

class PhaseTimes {
public:
    explicit PhaseTimes(std::string title) : _title(std::move(title)) {}

    // The time since the last mark (or since this object was made) goes to `phase`.
    void Mark(std::string phase);
    // A part of the phase marked next, measured elsewhere (shown in brackets after it).
    void Part(std::string name, double ms);
    // "start-up 120.5 ms: data 3.1, window and GL context 40.2, first frame 60.0 (fonts 5.1), ..."
    // (the title first; phases that took no time are left out)
    std::string Text() const;

private:
    struct Phase {
        std::string name;
        double ms = 0;
        std::vector<std::pair<std::string, double>> parts;
    };
    std::string _title;
    std::chrono::steady_clock::time_point _last = std::chrono::steady_clock::now();
    std::vector<Phase> _phases;
    std::vector<std::pair<std::string, double>> _parts; // of the next phase
};

} // namespace Roofshot::App
