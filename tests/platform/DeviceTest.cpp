/*
 * Tests what the platform layer reports about the machine and does on its behalf: a stable device
 * id, opening web addresses, the language, model and system names, and a simulated phone with its
 * advertising id. Text parsing is checked with tables of inputs, while the parts that keep state
 * run on a fixture with its own engine, temporary directory and log capture. Settings made while
 * no engine runs are taken up by the next engine and end with it, which the last tests rely on.
 */
#include "platform/os/Device.h"
#include "platform/core/Engine.h"
#include "platform/os/Network.h"
#include "platform/os/Preferences.h"
#include "platform/os/RunContext.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/EngineTest.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/EngineLog.h"

using Platform::Device;
using Platform::EngineLog;
using Platform::LogChannel;
using Platform::RuntimePlatform;
namespace fs = std::filesystem;

namespace {

// Each file names its folders after itself.
class TempDir : public TestSupport::TempDir {
public:
    TempDir() : TestSupport::TempDir("roofshot-device") {}
};

// Truncating lets a test write the same path again without leftovers, and binary mode keeps the
// newlines exactly as given.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, since the iterator of a failed stream
// equals the end iterator. RealMachineIdIsNotExposed uses this to notice a machine without the
// file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
        // The old value is copied before setenv runs, because a later change of the environment
        // may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) _old = old;
        // No value and an empty value are different here: nullopt removes the variable, while an
        // empty string sets it to empty. The locale test needs both.
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that did not exist before is removed again rather than left empty, so code that
    // tells the two apart sees the former state.
    ~ScopedEnv() {
        if (_old) ::setenv(_name, _old->c_str(), 1);
        else ::unsetenv(_name);
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* _name;
    std::optional<std::string> _old;
};

// regex_match has to cover the whole string, so the id must be exactly 32 lowercase hex digits; a
// trailing newline or a 33rd digit fails.
bool IsHexId(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{32}")); }

// The device facts a test sets (machine id file, data directory, launcher, simulated phone) are
// its engine's, and go with it.
class DeviceTest : public TestSupport::EngineTest {
protected:
    TempDir temp;
    EngineLog::Capture capture;
};

// ---- device id ----

TEST(DeviceId, IsATruncatedSha256OfTheAppTaggedMachineId) {
    // Expected values: first 32 hex digits of sha256("roofshot:" + id). The lengths cross the
    // padding boundaries of the hash (55 and 56 bytes in total) and take more than one block.
    struct Case {
        std::string machineId;
        std::string expected;
    };
    // The tag is 9 bytes long, so 46, 47 and 55 characters give 55, 56 and 64 bytes. SHA-256
    // padding adds at least 9 bytes: 55 + 9 = 64 just fits one block, 56 spills into a second, and
    // 64 fills a block before any padding.
    const std::vector<Case> cases = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "8a0b0640bf2b9d49662191524cb2bc1e"},
        {std::string(46, 'a'), "54be8d5495c1acd703d4663c4c861d33"},
        {std::string(47, 'b'), "0ca96eeae2699c860b671dd040cb4ae9"},
        {std::string(55, 'c'), "303e3913e55e8ac6bf6665e28a5a5281"},
        {"012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
         "d7dfb5702f1c84d2c3fed66c172ea89a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Device::DeviceIdFromMachineId(c.machineId), c.expected) << c.machineId.size();
    // The file's trailing newline is not part of the id.
    EXPECT_EQ(Device::DeviceIdFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4\n"), cases[0].expected);
}

TEST_F(DeviceTest, IdFromTheMachineIdIsStableAndHidesIt) {
    const std::string machineId = "5f1e0c6d2a8b4e7f9a0b1c2d3e4f5a6b";
    WriteFile(temp.Path() / "machine-id", machineId + "\n");
    Device::SetMachineIdFile(temp.Path() / "machine-id");
    // This directory is not created by the test, so an id file found below it could only come from
    // Device.
    Device::SetDataDirectory(temp.Path() / "data");

    const std::string id = Device::UniqueIdentifier();
    EXPECT_EQ(id, Device::DeviceIdFromMachineId(machineId));
    EXPECT_TRUE(IsHexId(id)) << id;
    EXPECT_EQ(id.find(machineId), std::string::npos);
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    // Derived ids need no file of their own.
    EXPECT_FALSE(fs::exists(temp.Path() / "data" / "device-id"));

    // Pointing at the file again (a new start of the program) gives the same id.
    Device::SetMachineIdFile(temp.Path() / "machine-id");
    EXPECT_EQ(Device::UniqueIdentifier(), id);
}

TEST_F(DeviceTest, RealMachineIdIsNotExposed) {
    // The default path selects the system's own file, as the comparison with /etc/machine-id below
    // shows.
    Device::SetMachineIdFile({});
    Device::SetDataDirectory(temp.Path());
    const std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    const std::string raw = ReadFile("/etc/machine-id");
    // On a machine without that file only the form of the id and its stability are checked.
    if (!raw.empty()) {
        EXPECT_EQ(id, Device::DeviceIdFromMachineId(raw));
        EXPECT_EQ(raw.find(id), std::string::npos);
        // The first 32 characters leave out the file's trailing newline; searching for the text
        // with the newline could not match and would prove nothing.
        EXPECT_EQ(id.find(raw.substr(0, 32)), std::string::npos);
    }
}

TEST_F(DeviceTest, WithoutMachineIdARandomIdIsKeptInTheDataDirectory) {
    // systemd uses the word "uninitialized" for a machine that has no id yet, so it must count as
    // missing, like a file of blanks.
    const std::vector<std::string> missingIds = {"", "  \n", "uninitialized\n"};
    for (const auto& content : missingIds) {
        // Each round gets a new directory; otherwise the id stored by the round before would be
        // read back and the random path would not run.
        TempDir data;
        const fs::path machineIdFile = temp.Path() / "machine-id";
        // The empty entry removes the file, so that round covers a missing file and not an empty
        // one.
        if (content.empty()) fs::remove(machineIdFile);
        else WriteFile(machineIdFile, content);
        Device::SetMachineIdFile(machineIdFile);
        // The nested directory does not exist yet, so storing the id has to create it.
        Device::SetDataDirectory(data.Path() / "nested");

        const std::string id = Device::UniqueIdentifier();
        EXPECT_TRUE(IsHexId(id)) << id;
        EXPECT_EQ(ReadFile(data.Path() / "nested" / "device-id"), id + "\n");
        EXPECT_EQ(Device::UniqueIdentifier(), id);

        // A later start reads it back.
        Device::SetDataDirectory(data.Path() / "nested");
        EXPECT_EQ(Device::UniqueIdentifier(), id);

        // Another data directory is another installation.
        TempDir other;
        Device::SetDataDirectory(other.Path());
        // Two random ids of 32 hex digits, 128 bits, agree by chance so rarely that inequality can
        // be asserted.
        EXPECT_NE(Device::UniqueIdentifier(), id);
    }
}

TEST_F(DeviceTest, UnreadableStoredIdIsReplaced) {
    Device::SetMachineIdFile(temp.Path() / "no-machine-id");
    WriteFile(temp.Path() / "device-id", "not an id\n");
    Device::SetDataDirectory(temp.Path());
    const std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;
    // The new id is written back in place of the bad text, so the next start finds a valid one.
    // The warning tells that the old content was given up.
    EXPECT_EQ(ReadFile(temp.Path() / "device-id"), id + "\n");
    EXPECT_TRUE(capture.Contains(LogChannel::Warning, "device id"));
}

TEST_F(DeviceTest, UnwritableDataDirectoryStillGivesAStableIdForThisRun) {
    Device::SetMachineIdFile(temp.Path() / "no-machine-id");
    WriteFile(temp.Path() / "file", "x");
    Device::SetDataDirectory(temp.Path() / "file" / "data"); // below a regular file: cannot exist
    const std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;
    // Nothing could be stored on disk, so the second call can only match if the id is kept in
    // memory for the run.
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    EXPECT_TRUE(capture.Contains(LogChannel::Error, "device id"));
}

// ---- URL opener ----

TEST_F(DeviceTest, OpenUrlPassesOnlyHttpAndHttpsToTheLauncher) {
    std::vector<std::string> launched;
    // The lambda holds the local vector by reference, so the launcher may only be called while
    // this test body runs.
    Device::SetUrlLauncher([&](const std::string& url) {
        launched.push_back(url);
        return true;
    });
    struct Case {
        std::string url;
        bool opened;
    };
    // The scheme is matched without regard to case but must start at the first character, which is
    // why a leading space or dash is refused. An address also needs something after the slashes,
    // and control characters such as a newline or 0x7f rule it out. Spaces, quotes and shell
    // characters are let through, since the launcher gets the address as one argument.
    const std::vector<Case> cases = {
        {"https://example.org/path?q=1&r=2", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"https://example.org/a b;$(rm -rf ~)'\"`", true},
        {"", false},
        {"http://", false},
        {"https:/example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"mailto:a@example.org", false},
        {"-https://example.org", false},
        {" https://example.org", false},
        {"https://example.org/\nsecond", false},
        {"https://example.org/\x7f", false},
    };
    for (const auto& c : cases) {
        // Both records are emptied for each row, so the checks below count this row's launches and
        // errors alone.
        launched.clear();
        capture.Clear();
        EXPECT_EQ(Device::OpenURL(c.url), c.opened) << c.url;
        if (c.opened) {
            EXPECT_EQ(launched, std::vector<std::string>{c.url});
            EXPECT_TRUE(capture.On(LogChannel::Error).empty()) << c.url;
        } else {
            EXPECT_TRUE(launched.empty()) << c.url;
            // A refusal logs exactly one error, so it is neither silent nor reported twice.
            EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u) << c.url;
        }
    }
}

TEST_F(DeviceTest, OpenUrlReportsTheLaunchersFailure) {
    Device::SetUrlLauncher([](const std::string&) { return false; });
    EXPECT_FALSE(Device::OpenURL("https://example.org"));
}

// The real launcher, with a stand-in xdg-open first on PATH that reports its arguments through a
// FIFO. Reading the FIFO waits exactly until the stand-in has written, so no sleeping.
TEST_F(DeviceTest, DefaultLauncherRunsXdgOpenWithTheUrlAsOneArgument) {
    const fs::path fifo = temp.Path() / "args";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path script = temp.Path() / "xdg-open";
    // The script prints its argument count and then one argument per line, as printf reuses its
    // format for each. An address split at a space would show up as a count above 1.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + fifo.string() + "'\n");
    // Without the execute permission the script could not be run when it is found on PATH.
    fs::permissions(script, fs::perms::owner_all);

    // A blocking open would wait for a writer, and the script that writes is not started yet.
    // O_NONBLOCK lets the reading end open first.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const char* oldPath = std::getenv("PATH");
    // The temporary directory goes in front so that the script wins over an installed xdg-open,
    // and the old PATH follows it. The new value is built before ScopedEnv changes the variable,
    // so oldPath is still valid when it is read.
    ScopedEnv path("PATH", temp.Path().string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

    // The address holds spaces, both kinds of quotes, a command substitution and backticks; had a
    // shell interpreted it on the way, the received text would differ.
    const std::string url = "https://example.org/a b?x=1&y='2'; echo $(id) `id` \"q\"";
    ASSERT_TRUE(Device::LaunchWithXdgOpen(url));

    std::string received;
    while (true) {
        // The wait must come before the read: a non-blocking read of a FIFO that no writer has
        // opened returns 0, which the loop would take for the end. The limit of 20000 ms turns a
        // script that doesn't start into a failure instead of a hang.
        pollfd waitFor{reader, POLLIN, 0};
        ASSERT_GT(::poll(&waitFor, 1, 20000), 0) << "the stand-in xdg-open never wrote";
        char buffer[256];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        // The text may arrive in several pieces, so it is gathered until end of file; EAGAIN and
        // EINTR only mean that the loop should wait again.
        if (got > 0) received.append(buffer, static_cast<size_t>(got));
        else if (got == 0) break; // the writer closed: all arguments are in
        else if (errno != EAGAIN && errno != EINTR) break;
    }
    ::close(reader);
    EXPECT_EQ(received, "1\n" + url + "\n");
}

TEST_F(DeviceTest, DefaultLauncherReportsAMissingXdgOpen) {
    // With this directory as the whole PATH, an xdg-open installed on the machine can't be found
    // either.
    ScopedEnv path("PATH", temp.Path().string()); // an empty directory
    EXPECT_FALSE(Device::LaunchWithXdgOpen("https://example.org"));
    EXPECT_TRUE(capture.Contains(LogChannel::Error, "xdg-open"));
}

// ---- language, model, OS ----

TEST(DeviceLanguage, NamesFromLocales) {
    struct Case {
        const char* locale;
        const char* name;
    };
    // Encoding and modifier, the parts after the dot and the @, do not matter, nor does the case
    // of the language. The region counts for Chinese: zh_CN and zh_TW give different names, and zh
    // alone gives the plain one. An unset or C locale means English, while a language that is not
    // in the list gives "Unknown".
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "German"},
        {"en_US.UTF-8", "English"},
        {"en", "English"},
        {"fr_CA", "French"},
        {"pt_BR.UTF-8", "Portuguese"},
        {"es_ES@euro", "Spanish"},
        {"ja_JP.eucJP", "Japanese"},
        {"ru_RU.KOI8-R", "Russian"},
        {"tr_TR.UTF-8", "Turkish"},
        {"nb_NO.UTF-8", "Norwegian"},
        {"sr_RS@latin", "SerboCroatian"},
        {"zh_CN.UTF-8", "ChineseSimplified"},
        {"zh_TW.UTF-8", "ChineseTraditional"},
        {"zh", "Chinese"},
        {"DE_de", "German"},
        {"C", "English"},
        {"C.UTF-8", "English"},
        {"POSIX", "English"},
        {"", "English"},
        {"xx_YY.UTF-8", "Unknown"},
        {"klingon", "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(Device::LanguageNameFromLocale(c.locale), c.name) << c.locale;
}

TEST(DeviceLanguage, LcAllThenLcMessagesThenLang) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "German"},
        {std::nullopt, "fr_FR.UTF-8", "it_IT.UTF-8", "French"},
        {"", "fr_FR.UTF-8", "it_IT.UTF-8", "French"}, // empty counts as unset
        {std::nullopt, std::nullopt, "it_IT.UTF-8", "Italian"},
        {std::nullopt, std::nullopt, std::nullopt, "English"},
    };
    for (const auto& c : cases) {
        // All three variables are set or removed for each row, so the locale of the machine
        // running the test can't leak in. They are restored at the end of the round, before the
        // next row.
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(Device::SystemLanguage(), c.expected);
    }
}

TEST(DeviceModel, FromTheProductNameOrAGenericName) {
    struct Case {
        const char* productName;
        const char* model;
    };
    // Blanks around the name are trimmed. Empty names and the filler texts that board makers leave
    // in the firmware are replaced by the generic name.
    const std::vector<Case> cases = {
        {"ThinkPad X1 Carbon Gen 9\n", "ThinkPad X1 Carbon Gen 9"},
        {"  Standard PC (Q35 + ICH9, 2009)  ", "Standard PC (Q35 + ICH9, 2009)"},
        {"", "Linux PC"},
        {"\n", "Linux PC"},
        {"To Be Filled By O.E.M.\n", "Linux PC"},
        {"System Product Name", "Linux PC"},
        {"Default string", "Linux PC"},
    };
    for (const auto& c : cases) EXPECT_EQ(Device::ModelFromProductName(c.productName), c.model) << c.productName;
    // The real model differs from machine to machine, so only its form is checked: not empty and
    // on one line.
    const std::string model = Device::Model();
    EXPECT_FALSE(model.empty());
    EXPECT_EQ(model.find('\n'), std::string::npos);
}

TEST(DeviceOs, KernelAndDistribution) {
    const std::string debian =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "VERSION=\"12 (bookworm)\"\nID=debian\n";
    struct Case {
        const char* kernel;
        const char* release;
        std::string osRelease;
        const char* expected;
    };
    // The kernel release is cut to its first two numbers, so 6.18.44-fc-v5701 becomes 6.18 and a
    // lone 6 stays. NAME with VERSION_ID is preferred, which drops the "(bookworm)" of
    // PRETTY_NAME; PRETTY_NAME serves when there is no NAME, with its escaped quotes undone.
    // Missing parts are left out, down to plain "Linux".
    const std::vector<Case> cases = {
        {"Linux", "6.1.0-13-amd64", debian, "Linux 6.1 Debian GNU/Linux 12"},
        {"Linux", "6.18.44-fc-v5701", debian, "Linux 6.18 Debian GNU/Linux 12"},
        {"Linux", "6.5.9-arch2-1", "NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\n", "Linux 6.5 Arch Linux"},
        {"Linux", "5.15.0", "# comment\nNAME='Ubuntu'\nVERSION_ID='22.04'\n", "Linux 5.15 Ubuntu 22.04"},
        {"Linux", "6.1", "PRETTY_NAME=\"Some \\\"Quoted\\\" OS\"\n", "Linux 6.1 Some \"Quoted\" OS"},
        {"Linux", "6", "NAME=Plain\nVERSION_ID=3\n", "Linux 6 Plain 3"},
        {"Linux", "6.1.0", "", "Linux 6.1"},
        {"", "", "", "Linux"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Device::DescribeOperatingSystem(c.kernel, c.release, c.osRelease), c.expected) << c.release;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Device::OperatingSystem().rfind("Linux ", 0), 0u) << Device::OperatingSystem();
}

// ---- platform, application, advertising id ----

TEST_F(DeviceTest, PlatformIsOtherUnlessSimulated) {
    Device::SimulatePlatform(std::nullopt);
    EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::Other);
    Device::SimulatePlatform(RuntimePlatform::Android);
    EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::Android);
    Device::SimulatePlatform(RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::IPhonePlayer);
    Device::SimulatePlatform(std::nullopt);
    EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::Other);
}

TEST(DeviceApplication, VersionAndIdentifier) {
    EXPECT_TRUE(std::regex_match(Device::ApplicationVersion(), std::regex(R"(\d+\.\d+\.\d+.*)")))
        << Device::ApplicationVersion();
    EXPECT_EQ(Device::ApplicationIdentifier(), "com.roofshot.game");
}

TEST(DeviceAdvertising, AnswersTheZeroIdAtOnce) {
    int calls = 0;
    const bool requested = Device::RequestAdvertisingIdentifier(
        [&](const std::string& id, bool trackingEnabled, const std::string& error) {
            ++calls;
            EXPECT_EQ(id, "00000000-0000-0000-0000-000000000000");
            EXPECT_FALSE(trackingEnabled);
            EXPECT_EQ(error, "");
        });
    EXPECT_TRUE(requested);
    // The count is read right after the call returns, so the callback must have run inside it and
    // not in a later frame.
    EXPECT_EQ(calls, 1);
    // Without a callback there is nobody to answer, and the request is turned down.
    EXPECT_FALSE(Device::RequestAdvertisingIdentifier(nullptr));
}

TEST(DeviceAdvertising, ASimulatedIphoneGivesItsIdOnlyWhileTrackingIsAuthorised) {
    using Platform::TrackingAuthorization;
    Platform::Engine engine;
    constexpr const char* kId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    constexpr const char* kZero = Device::ZeroAdvertisingId;
    const struct {
        Platform::RuntimePlatform platform;
        std::optional<TrackingAuthorization> stored; // nothing: never asked
        const char* id;
        bool tracking;
    } cases[] = {
        {Platform::RuntimePlatform::IPhonePlayer, std::nullopt, kZero, false},
        {Platform::RuntimePlatform::IPhonePlayer, TrackingAuthorization::NotDetermined, kZero, false},
        {Platform::RuntimePlatform::IPhonePlayer, TrackingAuthorization::Denied, kZero, false},
        {Platform::RuntimePlatform::IPhonePlayer, TrackingAuthorization::Restricted, kZero, false},
        {Platform::RuntimePlatform::IPhonePlayer, TrackingAuthorization::Authorized, kId, true},
        {Platform::RuntimePlatform::Android, std::nullopt, kId, true}, // no such consent there
        {Platform::RuntimePlatform::Other, TrackingAuthorization::Denied, kId, true},
    };
    // One id is set for all rows; the platform and the stored consent alone decide whether a
    // request gets it or the zero id.
    Device::SimulateAdvertisingIdentifier(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Platform::ToString(c.platform)) + " " +
                     (c.stored ? std::to_string(static_cast<int>(*c.stored)) : std::string("never asked")));
        // The reset keeps a row from seeing the status of the one before. The Android row, for
        // example, follows the authorised iPhone and expects NotDetermined.
        Platform::Preferences::Use(nullptr); // never asked on this phone
        if (c.stored) Device::SetTrackingAuthorizationStatus(*c.stored);
        EXPECT_EQ(Device::TrackingAuthorizationStatus(), c.stored.value_or(TrackingAuthorization::NotDetermined));
        Device::SimulatePlatform(c.platform);
        std::string id;
        // Starting from the opposite of the expected value makes the check fail if the callback
        // does not run.
        bool tracking = !c.tracking;
        Device::RequestAdvertisingIdentifier([&](const std::string& answer, bool enabled, const std::string&) {
            id = answer;
            tracking = enabled;
        });
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(tracking, c.tracking);
    }
    // A stored number that is no known status reads as never asked, not as consent.
    Platform::Preferences::SetInt(Device::TrackingStatusKey, 42); // written by something else
    EXPECT_EQ(Device::TrackingAuthorizationStatus(), TrackingAuthorization::NotDetermined);
}

} // namespace

// The device and network settings belong to the engine: set before it starts (as the program
// does from its options) they hold for its run, and the next engine starts from the defaults.
TEST(DeviceRunTest, SettingsMadeBeforeTheEngineHoldForItsRunAndEndWithIt) {
    // With an engine still running, the settings below would go to that engine and not wait for
    // the next one.
    ASSERT_EQ(Platform::Engine::Current(), nullptr);
    Device::SetDataDirectory("/tmp/roofshot-run-settings");
    Device::SimulatePlatform(RuntimePlatform::IPhonePlayer);
    Device::SimulateAdvertisingIdentifier("AD-1");
    Device::SimulateTrackingPromptAnswer(Platform::TrackingAuthorization::Denied);
    Platform::Network::OverrideReachability(Platform::NetworkReachability::NotReachable);
    {
        Platform::Engine engine;
        EXPECT_EQ(Device::DataDirectory(), std::filesystem::path("/tmp/roofshot-run-settings"));
        EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::IPhonePlayer);
        EXPECT_EQ(Device::SimulatedTrackingPromptAnswer(), Platform::TrackingAuthorization::Denied);
        EXPECT_EQ(Platform::Network::ReachabilityOverride(), Platform::NetworkReachability::NotReachable);
    }
    Platform::Engine next;
    EXPECT_TRUE(Device::DataDirectory().empty());
    // SimulatedPlatform tells "nothing simulated" apart from a simulated Other; CurrentPlatform
    // would answer Other in both cases.
    EXPECT_EQ(Device::SimulatedPlatform(), std::nullopt);
    EXPECT_EQ(Device::SimulatedTrackingPromptAnswer(), std::nullopt);
    EXPECT_EQ(Platform::Network::ReachabilityOverride(), std::nullopt);
    std::string answered;
    // The advertising id is checked by asking for it: had "AD-1" survived the first engine, it
    // would be the answer here, as the platform is no longer an iPhone.
    Device::RequestAdvertisingIdentifier([&](const std::string& id, bool, const std::string&) { answered = id; });
    EXPECT_EQ(answered, Device::ZeroAdvertisingId);
}

// The program hands its simulated phone over in one piece.
TEST(DeviceRunTest, TheRunContextPutsTheSimulatedPhoneInPlace) {
    Platform::Engine engine;
    Platform::RunContext run;
    run.network = Platform::NetworkReachability::NotReachable;
    run.simulatedPlatform = RuntimePlatform::IPhonePlayer;
    run.advertisingId = "AD-2";
    run.trackingAnswer = Platform::TrackingAuthorization::Authorized;
    run.Apply();
    EXPECT_EQ(Platform::Network::ReachabilityOverride(), Platform::NetworkReachability::NotReachable);
    EXPECT_EQ(Device::CurrentPlatform(), RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(Device::SimulatedTrackingPromptAnswer(), Platform::TrackingAuthorization::Authorized);
    // The prompt answer set by Apply is not yet a consent. The status has to be stored as well, or
    // the simulated iPhone would give the zero id.
    Device::SetTrackingAuthorizationStatus(Platform::TrackingAuthorization::Authorized);
    std::string answered;
    Device::RequestAdvertisingIdentifier([&](const std::string& id, bool, const std::string&) { answered = id; });
    EXPECT_EQ(answered, "AD-2");
}
