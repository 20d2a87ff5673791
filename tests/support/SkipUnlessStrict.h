#pragma once
// For a test that needs something of the machine scripts/bootstrap provides (a GL context, a
// window, Chromium, PostgreSQL, the fonts): where it is missing the test skips, except where every
// test must run. With ROOFSHOT_STRICT_TESTS=1 (scripts/test sets it under CI) it fails instead, so
// a run cannot pass while skipping them all.
//
//   if (!window) ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: " << error;
//
// Like GTEST_SKIP() it returns from the test body or SetUp(), and takes a message the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace TestSupport {

inline bool StrictTests() {
    const char* value = std::getenv("ROOFSHOT_STRICT_TESTS");
    return value && std::string_view(value) == "1";
}

inline ::testing::TestPartResult::Type SkipOrFail() {
    return StrictTests() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* SkipOrFailSummary() {
    return StrictTests() ? "ROOFSHOT_STRICT_TESTS=1: this test must run here, so it fails instead of skipping" : "";
}

} // namespace TestSupport

// GTEST_SKIP()'s own expansion, with the result chosen when the test runs.
#define ROOFSHOT_SKIP_UNLESS_STRICT()                                                                                 \
    return ::testing::internal::AssertHelper(::TestSupport::SkipOrFail(), __FILE__, __LINE__,                         \
                                             ::TestSupport::SkipOrFailSummary()) = ::testing::Message()
