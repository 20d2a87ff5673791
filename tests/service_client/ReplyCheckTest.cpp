/*
 * Gives the client one unusable initialise reply per case and checks that the attempt fails as a
 * whole and the next one succeeds. The rows at the end of the file supply status and body; the
 * scripted server sends the bad reply once and a good one from then on. The fixture's virtual
 * clock separates the failed first second from the retry.
 */
#include <gtest/gtest.h>

#include "ServiceClientFixture.h"

using namespace ServiceClientTest;
using KavroGM::InitializationStatus;
using KavroGM::KavGm;

namespace {

// One row of the table. The name becomes the suffix of the generated test, so it must be unique
// and made of letters and digits.
struct BadReply {
    const char* name;
    int status;
    std::string body;
};

// Both arguments are pasted in as raw JSON, so the caller brings the quotes. With extra set to
// "serverTime":-5 the body ends in ,"serverTime":-5}.
std::string Settings(const std::string& gameSettings, const std::string& extra = "") {
    return R"({"ServerReturnCode":0,"playerId":5,"gameSettings":)" + gameSettings + (extra.empty() ? "" : "," + extra) + "}";
}

// The game settings travel as a JSON string that itself contains JSON, hence the outer quotes and
// the escaped inner ones.
const std::string kGood = R"("{\"appStoreId\":\"9\"}")";

// GoogleTest finds this through the argument's namespace and prints the row's name in place of its
// raw bytes.
void PrintTo(const BadReply& reply, std::ostream* out) { *out << reply.name; }

class ReplyCheckTest : public ServiceFixture, public ::testing::WithParamInterface<BadReply> {};

} // namespace

// Whatever of it can be read, a reply the client cannot fully use is a failed attempt: nothing
// of it is taken over and the attempt is repeated 10 s later.
TEST_P(ReplyCheckTest, IsAFailedAttemptWithNothingTakenOver) {
    const BadReply& bad = GetParam();
    server.ScriptOnce(kInitialize, Reply::Json(bad.status, bad.body));
    server.Script(kInitialize, Reply::Json(200, GoodReply()));
    int raised = 0;
    KavGm::Initialized.Subscribe([&](const KavroGM::KavGmParameters&, const KavroGM::KavGmGameSettings&) { ++raised; });
    Boot();
    Run(1);
    EXPECT_EQ(KavGm::Status(), InitializationStatus::Failed);
    EXPECT_EQ(KavGm::PlayerId(), 0);
    EXPECT_EQ(raised, 0);
    // In the AbTestGroupFraction row the id 1 is readable and only the group is bad, yet the id
    // must stay 0.
    EXPECT_EQ(KavGm::Config()->AbTestId, 0);
    EXPECT_EQ(KavGm::GameSettings().AppStoreId(), "");
    EXPECT_TRUE(KavGm::Parameters().empty());
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Initialization FAILED!\nresponseCode: "));
    // With the first second this makes 11 s, just past the 10 s wait before the repeat.
    Run(10);
    EXPECT_EQ(KavGm::Status(), InitializationStatus::Initialized);
    EXPECT_EQ(raised, 1);
}

// Some rows differ from a good reply in one point only: NotFound has a good body under status 404,
// and 1099511627776 is 2^40, too large for 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCheckTest,
    ::testing::Values(BadReply{"ServerError", 200, R"({"ServerReturnCode":3,"playerId":5})"},
                      BadReply{"NotFound", 404, GoodReply()}, BadReply{"HtmlPage", 200, "<html><body>sign in</body></html>"},
                      BadReply{"NoPlayerId", 200, R"({"ServerReturnCode":0,"gameSettings":"{}"})"},
                      BadReply{"PlayerIdZero", 200, R"({"ServerReturnCode":0,"playerId":0,"gameSettings":"{}"})"},
                      BadReply{"PlayerIdText", 200, R"({"ServerReturnCode":0,"playerId":"5","gameSettings":"{}"})"},
                      BadReply{"PlayerIdFraction", 200, R"({"ServerReturnCode":0,"playerId":5.5,"gameSettings":"{}"})"},
                      BadReply{"NoGameSettings", 200, R"({"ServerReturnCode":0,"playerId":5})"},
                      BadReply{"GameSettingsNotJson", 200, Settings(R"("{oops")")},
                      BadReply{"GameSettingsAsObject", 200, Settings(R"({"appStoreId":"9"})")},
                      BadReply{"GameSettingsWrongKind", 200, Settings(R"("{\"trackProgress\":\"yes\"}")")},
                      BadReply{"ServerTimeText", 200, Settings(kGood, R"("serverTime":"soon")")},
                      BadReply{"ServerTimeNegative", 200, Settings(kGood, R"("serverTime":-5)")},
                      BadReply{"AbTestIdText", 200, Settings(kGood, R"("abTestId":"x","abTestGroup":1)")},
                      BadReply{"AbTestIdTooLarge", 200, Settings(kGood, R"("abTestId":1099511627776)")},
                      BadReply{"AbTestGroupFraction", 200, Settings(kGood, R"("abTestId":1,"abTestGroup":0.5)")}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });
