#pragma once
// What a component may ask of the running program: quit, or quit because the content is broken.
// The exit code and the content error belong to the running engine: a new engine starts clean.
#include <string>

namespace Platform {

class Application {
public:
    // Ends the frame loop after this frame; the quit callbacks run on the way out.
    static void Quit(int exitCode = 0);
    // A broken level list, a missing resource, a malformed file: logged on the error channel,
    // and the program ends with exit code 2.
    static void ReportContentError(const std::string& message);
    static int ExitCode();
    static const std::string& LastContentError();
};

} // namespace Platform
