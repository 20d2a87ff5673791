#pragma once
// `roofshot-tracker`: serve, game add|list|settings|abtest, stats, player forget.
namespace Tracker {

// Exit codes: 0 done, 1 runtime error (message on stderr), 2 bad command line.
int RunCommandLine(int argc, char** argv);

} // namespace Tracker
