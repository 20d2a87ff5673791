/*
 * Runs a small guarded function under different values of ROOFSHOT_STRICT_TESTS and checks what it
 * reports. Each case sets the variable, calls the function while a fake reporter collects its
 * result, and compares that with the expected skip or fatal failure. A shared flag shows whether
 * the function went on past the guard.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "support/SkipUnlessStrict.h"

namespace {

// Sets ROOFSHOT_STRICT_TESTS for one test and puts back what was there.
class StrictVariable {
public:
    explicit StrictVariable(const char* value) {
        // Copied into a string because a later setenv may invalidate getenv's pointer. An empty
        // optional means the variable was unset, which differs from set but empty.
        if (const char* old = std::getenv(Name)) _old = old;
        if (value)
            ::setenv(Name, value, 1);
        else
            ::unsetenv(Name);
    }
    ~StrictVariable() {
        if (_old)
            ::setenv(Name, _old->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    StrictVariable(const StrictVariable&) = delete;
    StrictVariable& operator=(const StrictVariable&) = delete;

private:
    static constexpr const char* Name = "ROOFSHOT_STRICT_TESTS";
    std::optional<std::string> _old;
};

bool reachedTheRest = false;

void NeedsAWindow() {
    reachedTheRest = false;
    // The macro returns from the enclosing function, so it sits in a void function of its own and
    // the test can go on to inspect the result.
    ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: test";
    reachedTheRest = true;
}

// What NeedsAWindow reports, caught before it reaches this test's own result.
void CallNeedsAWindow(::testing::TestPartResultArray& results) {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    NeedsAWindow();
}

} // namespace

TEST(SkipUnlessStrictTest, SkipsUnlessTheVariableIsOneAndFailsWhenItIs) {
    struct Case {
        const char* value;
        ::testing::TestPartResult::Type result;
    };
    for (const Case& c : {Case{nullptr, ::testing::TestPartResult::kSkip}, Case{"0", ::testing::TestPartResult::kSkip},
                          Case{"", ::testing::TestPartResult::kSkip},
                          Case{"1", ::testing::TestPartResult::kFatalFailure}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        StrictVariable strict(c.value);
        ::testing::TestPartResultArray results;
        CallNeedsAWindow(results);
        // Fatal, since the checks below read result 0.
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.GetTestPartResult(0).type(), c.result);
        EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("no GL context can be created here: test"),
                  std::string::npos)
            << results.GetTestPartResult(0).message();
        EXPECT_FALSE(reachedTheRest) << "it returns, as GTEST_SKIP() does";
    }
}
