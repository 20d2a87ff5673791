/*
 * Keeps how the program is to end in a service of the running engine and asks that engine to stop.
 * A content error is logged, remembered and passed to Quit as code 2; the getters give 0 or an
 * empty text when FindService returns null.
 */
#include "platform/core/Application.h"

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

namespace {
// How the running engine's program is to end (each engine starts with exit code 0).
struct ApplicationState {
    int exitCode = 0;
    std::string contentError;
};
ApplicationState& GetState() { return Service<ApplicationState>(); }
} // namespace

void Application::Quit(int exitCode) {
    // The first non-zero code stays: Quit(2) followed by Quit(0) or Quit(5) leaves 2.
    if (GetState().exitCode == 0) GetState().exitCode = exitCode;
    if (Engine* engine = Engine::Current()) engine->RequestQuit();
}

void Application::ReportContentError(const std::string& message) {
    EngineLog::Error(message);
    if (GetState().contentError.empty()) GetState().contentError = message;
    Quit(2);
}

int Application::ExitCode() {
    const ApplicationState* state = FindService<ApplicationState>();
    return state ? state->exitCode : 0;
}
const std::string& Application::LastContentError() {
    static const std::string none;
    const ApplicationState* state = FindService<ApplicationState>();
    return state ? state->contentError : none;
}

} // namespace Platform
