#pragma once
// `roofshot prefs …`: reads and edits the preferences database of a data directory (the
// developer options — set the player level, clear everything — as a command). It works while
// the game runs: both sides commit every write and wait for each other's locks.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace Roofshot::App {

// args are the words after "prefs":
//   list [--json]            one line per key, "KEY TYPE VALUE" (control characters in keys and
//                            strings escaped as \n, \t, \xHH, and "\" as "\\"), or one JSON object
//                            {"KEY": {"type": "int", "value": 1}, …} (a NaN or infinite float is null)
//   get KEY                  the value's text, unescaped
//   set KEY TYPE VALUE       TYPE one of int, long, float, bool, string; VALUE checked strictly
//   delete KEY
//   clear
// Returns the exit code: 0 done, 1 runtime error (no such key, unreadable database, failed
// write; message on err), 2 bad command line (message and usage line on err).
// list and get on a data directory without a database answer from an empty store and create nothing.
int RunPrefsCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::ostream& out,
                    std::ostream& err);

// The one-line usage text, without a trailing newline.
const char* PrefsUsage();

} // namespace Roofshot::App
