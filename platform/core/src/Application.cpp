/*
 * Keeps the exit code and the first content error in one process-wide state, and passes quit
 * requests to the current engine if there is one.
 */
#include "platform/core/Application.h"

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

namespace {
struct State {
    int exitCode = 0;
    std::string contentError;
};
State& GetState() {
    static State state;
    return state;
}
} // namespace

void Application::Quit(int exitCode) {
    // The first non-zero code wins: Quit(2) followed by Quit(0) or Quit(3) leaves 2.
    if (GetState().exitCode == 0) GetState().exitCode = exitCode;
    if (Engine* engine = Engine::Current()) engine->RequestQuit();
}

void Application::ReportContentError(const std::string& message) {
    EngineLog::Error(message);
    if (GetState().contentError.empty()) GetState().contentError = message;
    Quit(2);
}

int Application::ExitCode() { return GetState().exitCode; }
const std::string& Application::LastContentError() { return GetState().contentError; }
void Application::Reset() { GetState() = State{}; }

} // namespace Platform
