/*
 * Runs the prefs command in process on databases in temporary folders and checks its exit code,
 * both output streams and what is stored afterwards. Most of it is a table: each row runs on a
 * freshly seeded store, and a second command then lists the store to show the expected change or
 * the untouched seed. The fixture tests after the table cover stored types, JSON output, missing
 * and unreadable databases, and a store held open elsewhere. RunPrefs goes through the command and
 * OpenStore through PrefsStore directly, so each side checks the other. The expected codes are 0
 * for success, 1 for a failure over the data and 2 for a bad command line.
 */
#include "PrefsCommand.h"

#include "platform/os/Preferences.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using Platform::PrefsStore;
using Roofshot::App::RunPrefsCommand;

namespace {

// Each file names its folders after itself.
class TempDir : public TestSupport::TempDir {
public:
    // The qualifier is needed: inside this class a bare TempDir names the derived class, which has
    // no constructor taking a string.
    TempDir() : TestSupport::TempDir("roofshot-prefs-cli") {}
};

struct Result {
    int code;
    std::string out;
    std::string err;
};

// Gives the command its own string streams, so that output and errors can be checked separately.
Result RunPrefs(const fs::path& dataDir, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunPrefsCommand(args, dataDir, out, err);
    return {code, out.str(), err.str()};
}

std::unique_ptr<PrefsStore> OpenStore(const fs::path& dataDir) {
    auto opened = PrefsStore::Open(Platform::PrefsFile(dataDir));
    EXPECT_TRUE(opened) << opened.Error();
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded by
    // EXPECT and comes back as null.
    return opened ? std::move(opened).Value() : nullptr;
}

// Stores at least one value of each of the six types. The long is 2^63 - 1, which a double cannot
// hold exactly, so a detour through floating point would show. A change here needs the same change
// in kSeedList.
void Seed(const fs::path& dataDir) {
    auto store = OpenStore(dataDir);
    store->SetInt("coins", 640);
    store->SetInt("level", 3);
    store->SetLong("best", std::numeric_limits<int64_t>::max());
    store->SetFloat("volume", 0.5f);
    store->SetBool("sound", true);
    store->SetString("name", "Ann");
}

// What list prints for Seed's values: key, type and value on a line, in key order. It must stay
// above kCases, whose rows copy it during initialization, and that runs in order of definition
// within a file.
const std::string kSeedList = "best long 9223372036854775807\n"
                              "coins int 640\n"
                              "level int 3\n"
                              "name string Ann\n"
                              "sound bool true\n"
                              "volume float 0.5\n";

// Seed listing with one line replaced (value "" removes it), added or kept in key order.
std::string SeedWith(const std::string& key, const std::string& line) {
    std::istringstream in(kSeedList);
    std::vector<std::string> lines;
    // The space after the key makes the match end at the whole key: "level" drops "level int 3"
    // but would keep a line for "levels".
    for (std::string l; std::getline(in, l);)
        if (l.rfind(key + " ", 0) != 0) lines.push_back(l);
    if (!line.empty()) lines.push_back(line);
    // Sorting whole lines gives key order for the keys used here. SeedWith("low", ...) puts its
    // line between "level int 3" and "name string Ann".
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// One command line and its expected effects. The arguments begin after the word prefs, and name
// becomes the test's suffix, so it must be unique and made of letters, digits or underscores.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;                      // exact
    std::string errHas;                   // "" means err must be empty
    // An empty optional and an empty string differ: the first expects the seed's listing, while
    // the second, used by Clear, expects a listing without a line.
    std::optional<std::string> listAfter; // plain listing afterwards; nothing: the seed, unchanged
};

// The number rows sit on both sides of the limits: -2147483648 is stored as an int, while
// -2147483649 and 2147483648 are refused as out of range. SetBoolTrue leaves the listing unset
// because sound is already true in the seed. SetStringEscapedInList expects the newline, tab,
// backslash and control byte as visible escapes, which keeps the listing at one line for each key.
// Refused rows leave the listing unset as well, so they also check that nothing was written.
const CliCase kCases[] = {
    {"List", {"list"}, 0, kSeedList, "", {}},
    {"GetInt", {"get", "coins"}, 0, "640\n", "", {}},
    {"GetFloat", {"get", "volume"}, 0, "0.5\n", "", {}},
    {"GetString", {"get", "name"}, 0, "Ann\n", "", {}},
    {"GetMissing", {"get", "gems"}, 1, "", "no key \"gems\"", {}},
    {"SetInt", {"set", "level", "int", "7"}, 0, "", "", SeedWith("level", "level int 7")},
    {"SetIntMin", {"set", "level", "int", "-2147483648"}, 0, "", "", SeedWith("level", "level int -2147483648")},
    {"SetChangesType", {"set", "level", "string", "seven"}, 0, "", "", SeedWith("level", "level string seven")},
    {"SetLongMin", {"set", "low", "long", "-9223372036854775808"}, 0, "", "",
     SeedWith("low", "low long -9223372036854775808")},
    {"SetFloat", {"set", "ratio", "float", "0.1"}, 0, "", "", SeedWith("ratio", "ratio float 0.1")},
    {"SetFloatExponent", {"set", "ratio", "float", "-2.5e-3"}, 0, "", "", SeedWith("ratio", "ratio float -0.0025")},
    {"SetFloatNegativeZero", {"set", "ratio", "float", "-0"}, 0, "", "", SeedWith("ratio", "ratio float -0")},
    {"SetFloatNan", {"set", "ratio", "float", "nan"}, 0, "", "", SeedWith("ratio", "ratio float nan")},
    {"SetBoolTrue", {"set", "sound", "bool", "1"}, 0, "", "", {}},
    {"SetBoolFalse", {"set", "sound", "bool", "false"}, 0, "", "", SeedWith("sound", "sound bool false")},
    {"SetBoolZero", {"set", "sound", "bool", "0"}, 0, "", "", SeedWith("sound", "sound bool false")},
    {"SetEmptyString", {"set", "name", "string", ""}, 0, "", "", SeedWith("name", "name string ")},
    {"SetStringEscapedInList", {"set", "name", "string", "two\nlines\t\\ \x01"}, 0, "", "",
     SeedWith("name", "name string two\\nlines\\t\\\\ \\x01")},
    {"SetKeyLikeSql", {"set", "x'); DROP TABLE prefs; --", "int", "1"}, 0, "", "",
     SeedWith("x'); DROP TABLE prefs; --", "x'); DROP TABLE prefs; -- int 1")},
    {"IntWithJunk", {"set", "level", "int", "12x"}, 2, "", "not a valid int", {}},
    {"IntTooBig", {"set", "level", "int", "2147483648"}, 2, "", "out of range", {}},
    {"IntTooSmall", {"set", "level", "int", "-2147483649"}, 2, "", "out of range", {}},
    {"IntEmpty", {"set", "level", "int", ""}, 2, "", "not a valid int", {}},
    {"IntSpace", {"set", "level", "int", " 1"}, 2, "", "not a valid int", {}},
    {"IntPlus", {"set", "level", "int", "+1"}, 2, "", "not a valid int", {}},
    {"IntFraction", {"set", "level", "int", "1.0"}, 2, "", "not a valid int", {}},
    {"LongTooBig", {"set", "best", "long", "9223372036854775808"}, 2, "", "out of range", {}},
    {"FloatTooBig", {"set", "volume", "float", "1e39"}, 2, "", "out of range", {}},
    {"FloatWords", {"set", "volume", "float", "loud"}, 2, "", "not a valid float", {}},
    {"FloatHex", {"set", "volume", "float", "0x10"}, 2, "", "not a valid float", {}},
    {"FloatTrailingDot", {"set", "volume", "float", "1.5e"}, 2, "", "not a valid float", {}},
    {"BoolYes", {"set", "sound", "bool", "yes"}, 2, "", "not a valid bool", {}},
    {"BoolUpperCase", {"set", "sound", "bool", "TRUE"}, 2, "", "not a valid bool", {}},
    {"UnknownType", {"set", "level", "integer", "3"}, 2, "", "unknown type \"integer\"", {}},
    {"Delete", {"delete", "coins"}, 0, "", "", SeedWith("coins", "")},
    {"DeleteMissing", {"delete", "gems"}, 1, "", "no key \"gems\"", {}},
    {"Clear", {"clear"}, 0, "", "", ""},
    {"NoCommand", {}, 2, "", "usage: roofshot prefs", {}},
    {"UnknownCommand", {"remove", "coins"}, 2, "", "unknown command \"remove\"", {}},
    {"GetWithoutKey", {"get"}, 2, "", "usage: roofshot prefs", {}},
    {"GetTwoKeys", {"get", "a", "b"}, 2, "", "usage: roofshot prefs", {}},
    {"DeleteWithoutKey", {"delete"}, 2, "", "usage: roofshot prefs", {}},
    {"ListUnknownOption", {"list", "--xml"}, 2, "", "usage: roofshot prefs", {}},
    {"SetMissingValue", {"set", "level", "int"}, 2, "", "usage: roofshot prefs", {}},
    {"ClearWithArgument", {"clear", "all"}, 2, "", "usage: roofshot prefs", {}},
};

// GoogleTest finds this overload through the parameter's type and prints the row's name; without
// it, a failure would show the struct's raw bytes.
void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest builds a new fixture for each row, so each one starts in a folder of its own and rows
// cannot affect one another.
class PrefsCommandCaseTest : public ::testing::TestWithParam<CliCase> {
protected:
    TempDir dir;
};

} // namespace

TEST_P(PrefsCommandCaseTest, Runs) {
    const CliCase& c = GetParam();
    Seed(dir.Path());
    const Result result = RunPrefs(dir.Path(), c.args);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_EQ(result.out, c.out);
    // A row without an expected message demands silence on the error stream, so a stray warning on
    // success fails too.
    if (c.errHas.empty()) EXPECT_EQ(result.err, "");
    else EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    // A bad command line must print the usage text in addition to its specific message.
    if (c.code == 2) EXPECT_NE(result.err.find(Roofshot::App::PrefsUsage()), std::string::npos) << result.err;

    // Listing in a second command reads what the first one really stored. It runs for failing rows
    // as well, where the seed must have survived.
    const Result list = RunPrefs(dir.Path(), {"list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, c.listAfter.value_or(kSeedList));
}

INSTANTIATE_TEST_SUITE_P(Commands, PrefsCommandCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class PrefsCommandTest : public ::testing::Test {
protected:
    TempDir dir;
    // Uses dir, so it must be declared after it: members are initialized in order of declaration.
    // The folder does not exist yet, which lets the tests see whether a command creates it.
    fs::path data = dir.Path() / "data";
};

} // namespace

TEST_F(PrefsCommandTest, SetStoresTheNamedType) {
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*check)(const PrefsStore&);
    };
    // The rows share one database and one key, so each row after the first also replaces a value
    // of another type. Reading under a different type must give the fallback: after "set k int 3",
    // GetLong("k", -1) is -1.
    const Case cases[] = {
        {{"set", "k", "int", "3"}, [](const PrefsStore& s) { EXPECT_EQ(s.GetInt("k"), 3); EXPECT_EQ(s.GetLong("k", -1), -1); }},
        {{"set", "k", "long", "3"}, [](const PrefsStore& s) { EXPECT_EQ(s.GetLong("k"), 3); EXPECT_EQ(s.GetInt("k", -1), -1); }},
        {{"set", "k", "float", "0.1"}, [](const PrefsStore& s) { EXPECT_EQ(s.GetFloat("k"), 0.1f); }},
        {{"set", "k", "bool", "true"}, [](const PrefsStore& s) { EXPECT_TRUE(s.GetBool("k")); }},
        {{"set", "k", "string", "3"}, [](const PrefsStore& s) { EXPECT_EQ(s.GetString("k"), "3"); EXPECT_EQ(s.GetInt("k", -1), -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Result result = RunPrefs(data, c.args); // creates the data directory the first time
        ASSERT_EQ(result.code, 0) << result.err;
        // The temporary store lives to the end of this statement, so it is closed before the next
        // row's command runs.
        c.check(*OpenStore(data));
    }
}

TEST_F(PrefsCommandTest, ListJsonIsOneObjectWithTypedValues) {
    {
        // The block closes this store before the command opens the database.
        auto store = OpenStore(data);
        store->SetInt("coins", -5);
        store->SetLong("best", std::numeric_limits<int64_t>::max());
        store->SetFloat("tenth", 0.1f);
        // JSON has no way to write NaN, so the listing is expected to show null and keep the type
        // as float.
        store->SetFloat("broken", std::numeric_limits<float>::quiet_NaN());
        store->SetBool("sound", false);
        store->SetString("say \"hi\"\n", "Größe 🚀 \"q\" \\");
    }
    const Result result = RunPrefs(data, {"list", "--json"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto parsed = nlohmann::json::parse(result.out); // throws on anything but one JSON value
    const auto expected = nlohmann::json::parse(R"({
        "best": {"type": "long", "value": 9223372036854775807},
        "broken": {"type": "float", "value": null},
        "coins": {"type": "int", "value": -5},
        "say \"hi\"\n": {"type": "string", "value": "Größe 🚀 \"q\" \\"},
        "sound": {"type": "bool", "value": false},
        "tenth": {"type": "float", "value": 0.1}
    })");
    // Both sides hold doubles by now, so tenth matches only if it was written as 0.1; the float
    // widened to a double would read 0.10000000149011612.
    EXPECT_EQ(parsed, expected) << result.out;
    EXPECT_NE(result.out.find("0.1"), std::string::npos); // the float's shortest form, not 0.100000001…
    EXPECT_EQ(static_cast<float>(parsed["tenth"]["value"].get<double>()), 0.1f);
}

TEST_F(PrefsCommandTest, ReadingAMissingDatabaseCreatesNothing) {
    EXPECT_EQ(RunPrefs(data, {"list"}).out, "");
    const Result json = RunPrefs(data, {"list", "--json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::object());
    const Result get = RunPrefs(data, {"get", "coins"});
    EXPECT_EQ(get.code, 1);
    EXPECT_NE(get.err.find("no key \"coins\""), std::string::npos) << get.err;
    // Checked last, so it covers both listings and the get: none of them may create the data
    // directory.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(PrefsCommandTest, AnUnreadableDatabaseIsAnErrorAndIsKeptAside) {
    fs::create_directories(data);
    const fs::path file = Platform::PrefsFile(data);
    {
        std::ofstream(file, std::ios::binary) << std::string(2048, '\x5a');
    }
    const Result list = RunPrefs(data, {"list"});
    // The unreadable file must be reported and not passed off as an empty store, and the message
    // has to name the copy that was kept.
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find(".corrupt-1"), std::string::npos) << list.err;
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt-1"));

    // The next command starts a fresh database beside the kept one.
    EXPECT_EQ(RunPrefs(data, {"set", "level", "int", "2"}).code, 0);
    EXPECT_EQ(RunPrefs(data, {"list"}).out, "level int 2\n");
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt-1"));
}

TEST_F(PrefsCommandTest, ADataDirectoryThatCannotBeCreatedIsAnError) {
    { std::ofstream(dir.Path() / "file") << "x"; }
    // The path runs through a regular file, so creating the directory fails whatever permissions
    // the test has.
    const Result result = RunPrefs(dir.Path() / "file" / "data", {"set", "level", "int", "2"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("cannot create"), std::string::npos) << result.err;
}

TEST_F(PrefsCommandTest, WorksWhileTheGameHoldsTheDatabaseOpen) {
    // This store stays open through the whole test and stands for the running game.
    auto game = OpenStore(data);
    game->SetInt("level", 1);
    const Result get = RunPrefs(data, {"get", "level"});
    EXPECT_EQ(get.out, "1\n");
    ASSERT_EQ(RunPrefs(data, {"set", "level", "int", "9"}).code, 0);
    // The open store must see a change made through another connection, so it may not answer from
    // values it read earlier.
    EXPECT_EQ(game->GetInt("level"), 9);
    ASSERT_EQ(RunPrefs(data, {"clear"}).code, 0);
    EXPECT_FALSE(game->HasKey("level"));
}

TEST_F(PrefsCommandTest, HelpPrintsTheUsage) {
    const Result result = RunPrefs(data, {"--help"});
    EXPECT_EQ(result.code, 0);
    // Help that was asked for goes to the output stream with code 0, while the table's usage
    // errors expect the same text on the error stream with code 2.
    EXPECT_EQ(result.out, std::string(Roofshot::App::PrefsUsage()) + "\n");
}
