// The result type a failing call returns its message in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "platform/core/Result.h"

namespace {

using Platform::Failure;
using Platform::Result;

Result<int> Parse(const std::string& text) {
    // The empty test is needed because find_first_not_of also returns npos for an empty text,
    // which would then reach std::stoi and throw instead of giving a Failure. A sign is no digit,
    // so "-5" fails as well.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Failure("not a number: \"" + text + "\"");
    return std::stoi(text);
}

Result<void> Check(bool good) {
    if (!good) return Failure("the check failed");
    return {};
}

TEST(ResultTest, AValueIsOkAndCarriesNoMessage) {
    auto parsed = Parse("42");
    ASSERT_TRUE(parsed.Ok());
    EXPECT_TRUE(static_cast<bool>(parsed));
    EXPECT_EQ(parsed.Value(), 42);
    EXPECT_EQ(parsed.ValueOr(7), 42);
    EXPECT_EQ(parsed.Error(), "");
    // Value() on a non-const result gives a reference into it, so the 43 written here is what the
    // next read sees.
    parsed.Value() = 43;
    EXPECT_EQ(parsed.Value(), 43);
}

TEST(ResultTest, AFailureCarriesItsMessageAndNoValue) {
    const auto parsed = Parse("ten");
    EXPECT_FALSE(parsed.Ok());
    EXPECT_FALSE(static_cast<bool>(parsed));
    EXPECT_EQ(parsed.Error(), "not a number: \"ten\"");
    EXPECT_EQ(parsed.ValueOr(7), 7);
}

TEST(ResultTest, ReadingTheValueOfAFailureIsCaught) {
    const auto parsed = Parse("");
#ifdef NDEBUG
    // With NDEBUG defined the bad read surfaces as the variant's exception. Without it the process
    // ends, so the other branch needs a death test, which runs the read in a child process.
    EXPECT_THROW((void)parsed.Value(), std::bad_variant_access);
#else
    EXPECT_DEATH((void)parsed.Value(), "the value of a failed Result was read");
#endif
}

// A string value and a string message are told apart by how they were made, not by their text.
TEST(ResultTest, AStringValueIsNotTakenForAMessage) {
    // The two empty rows are the ones that matter: Error() is "" for both, so just Ok() and the
    // fallback from ValueOr tell std::string() from Failure("").
    const struct {
        Result<std::string> result;
        bool ok;
        std::string value;
        std::string error;
    } cases[] = {
        {std::string("text"), true, "text", ""},
        {std::string(), true, "", ""},
        {Failure("text"), false, "fallback", "text"},
        {Failure(""), false, "fallback", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.Ok(), c.ok) << c.value;
        EXPECT_EQ(c.result.ValueOr("fallback"), c.value);
        EXPECT_EQ(c.result.Error(), c.error);
    }
}

TEST(ResultTest, AMoveOnlyValueMovesOut) {
    Result<std::unique_ptr<int>> made = std::make_unique<int>(5);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made.Value(), 5);
    // A unique_ptr can't be copied, so the result has to be an rvalue for Value() to give the
    // pointer up.
    std::unique_ptr<int> taken = std::move(made).Value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 5);

    Result<std::unique_ptr<int>> failed = Failure("none");
    EXPECT_EQ(std::move(failed).ValueOr(nullptr), nullptr);
}

TEST(ResultTest, ArrowReachesTheValuesMembers) {
    const Result<std::string> text = std::string("abc");
    EXPECT_EQ(text->size(), 3u);
}

TEST(ResultTest, AVoidResultIsOkUnlessItFailed) {
    EXPECT_TRUE(Check(true).Ok());
    EXPECT_EQ(Check(true).Error(), "");
    const auto failed = Check(false);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.Error(), "the check failed");
}

} // namespace
