/*
 * Checks the stat types by themselves, without a store behind them. A write through BaseStat is
 * matched against the held type, converted and clamped where the stat has bounds, and compared
 * with the held value; a change then sets the dirty flag and raises Changed. Reads demand the
 * exact held type, and construction takes its value unclamped. A table of write cases drives the
 * common path, and the remaining tests cover the dirty flag, conversions, failures, the base class
 * and the type names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "StatsTestSupport.h"
#include "foundation/DateTime.h"
#include "stats/BoolStat.h"
#include "stats/CustomStatException.h"
#include "stats/DateStat.h"
#include "stats/FloatStat.h"
#include "stats/IntStat.h"
#include "stats/LongStat.h"
#include "stats/StringStat.h"

using namespace StatsTest;
using KavroUtils::DateTime;

namespace {

// One write through the typed interface, and what the stat must hold afterwards.
struct WriteCase {
    std::string name;
    // Builds a new stat per case, so no dirty flag or value carries over from one case to the
    // next.
    std::function<std::shared_ptr<BaseStat>()> make;
    // Returns what Set returned, which is itself part of the check.
    std::function<bool(BaseStat&)> write;
    // One expectation for three results: the return value, the dirty flag, and whether Changed was
    // raised once or not at all.
    bool changed;
    // Looks at the value after the write; needed for unchanged cases too, as a false return alone
    // does not prove the value was kept.
    std::function<void(const BaseStat&)> expectHeld;
};

std::vector<WriteCase> WriteCases() {
    // The smallest positive float. A comparison with a tolerance would take it for 0 and report no
    // change, so the case demands an exact one. The lambdas copy it because they outlive this
    // function.
    const float tiny = std::numeric_limits<float>::denorm_min();
    // With bounds of 10 and 5 in that order, writing 20 and writing 0 both end at 5: the second
    // bound is applied last, so 0 is first raised to 10 and then cut to 5. NaN compares unequal to
    // everything, itself included, so without its special treatment it would count as a change on
    // each write.
    return {
        {"int in range", [] { return std::make_shared<IntStat>(0, 100, 10); }, [](BaseStat& s) { return s.Set<int32_t>(42); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 42); }},
        {"int below min clamps to min", [] { return std::make_shared<IntStat>(0, IntMax, 10); }, [](BaseStat& s) { return s.Set(-5); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 0); }},
        {"int below min at min is no change", [] { return std::make_shared<IntStat>(0, IntMax, 0); }, [](BaseStat& s) { return s.Set(-5); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 0); }},
        {"int above max clamps to max", [] { return std::make_shared<IntStat>(1, 50, 1); }, [](BaseStat& s) { return s.Set(IntMax); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 50); }},
        {"int same value", [] { return std::make_shared<IntStat>(0, 100, 7); }, [](BaseStat& s) { return s.Set(7); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 7); }},
        {"int inverted bounds give min", [] { return std::make_shared<IntStat>(10, 5, 7); }, [](BaseStat& s) { return s.Set(20); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int32_t>(), 5); }},
        {"float clamps to max", [] { return std::make_shared<FloatStat>(0.f, 1.f, 0.5f); }, [](BaseStat& s) { return s.Set(3.5f); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<float>(), 1.f); }},
        {"float by the smallest step changes", [] { return std::make_shared<FloatStat>(-1.f, 1.f, 0.f); },
         [tiny](BaseStat& s) { return s.Set(tiny); }, true, [tiny](const BaseStat& s) { EXPECT_EQ(s.Get<float>(), tiny); }},
        {"float same value", [] { return std::make_shared<FloatStat>(0.f, 1.f, 0.25f); }, [](BaseStat& s) { return s.Set(0.25f); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<float>(), 0.25f); }},
        {"float NaN is ignored", [] { return std::make_shared<FloatStat>(0.f, 1.f, 0.25f); },
         [](BaseStat& s) { return s.Set(std::numeric_limits<float>::quiet_NaN()); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<float>(), 0.25f); }},
        {"long clamps to min", [] { return std::make_shared<LongStat>(-10, 10'000'000'000, 0); }, [](BaseStat& s) { return s.Set<int64_t>(-11); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int64_t>(), -10); }},
        {"long beyond 32 bits", [] { return std::make_shared<LongStat>(0, 10'000'000'000); },
         [](BaseStat& s) { return s.Set<int64_t>(9'000'000'000); }, true, [](const BaseStat& s) { EXPECT_EQ(s.Get<int64_t>(), 9'000'000'000); }},
        {"long inverted bounds give max", [] { return std::make_shared<LongStat>(10, 5, 7); }, [](BaseStat& s) { return s.Set<int64_t>(0); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<int64_t>(), 5); }},
        {"date takes the tick count", [] { return std::make_shared<DateStat>(); },
         [](BaseStat& s) { return s.Set(*DateTime::FromUtc(2024, 3, 5, 7, 8, 9)); }, true,
         [](const BaseStat& s) {
             EXPECT_EQ(s.Get<DateTime>(), *DateTime::FromUtc(2024, 3, 5, 7, 8, 9));
             // Current gives the raw tick count, Get the date-time made from it; both are checked
             // because the stat stores ticks. The raw view also matters for the default beyond
             // MaxTicks, which a write of MaxValue brings back into range as a real change.
             EXPECT_EQ(dynamic_cast<const DateStat&>(s).Current(), DateTime::FromUtc(2024, 3, 5, 7, 8, 9)->Ticks());
         }},
        {"date out of range is clamped to the range", [] { return std::make_shared<DateStat>(DateTime::MaxTicks + 50); },
         [](BaseStat& s) { return s.Set(DateTime::MaxValue); }, true,
         [](const BaseStat& s) { EXPECT_EQ(dynamic_cast<const DateStat&>(s).Current(), DateTime::MaxTicks); }},
        {"date same value", [] { return std::make_shared<DateStat>(1234); }, [](BaseStat& s) { return s.Set(DateTime::FromTicks(1234)); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<DateTime>().Ticks(), 1234); }},
        {"bool flips", [] { return std::make_shared<BoolStat>(false); }, [](BaseStat& s) { return s.Set(true); }, true,
         [](const BaseStat& s) { EXPECT_TRUE(s.Get<bool>()); }},
        {"bool same value", [] { return std::make_shared<BoolStat>(true); }, [](BaseStat& s) { return s.Set(true); }, false,
         [](const BaseStat& s) { EXPECT_TRUE(s.Get<bool>()); }},
        {"string from a literal", [] { return std::make_shared<StringStat>("a"); }, [](BaseStat& s) { return s.Set("b"); }, true,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<std::string>(), "b"); }},
        {"string same text", [] { return std::make_shared<StringStat>("a"); }, [](BaseStat& s) { return s.Set(std::string("a")); }, false,
         [](const BaseStat& s) { EXPECT_EQ(s.Get<std::string>(), "a"); }},
    };
}

} // namespace

// Runs the table through the base interface, as the store does, so the outcome rests on the
// dynamic type of the stat.
TEST(StatTypes, TypedWritesClampDetectChangesAndRaiseChangedOnce) {
    for (const WriteCase& c : WriteCases()) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<BaseStat> stat = c.make();
        int raised = 0;
        // Subscribed between construction and the write, so the count belongs to the write alone.
        stat->Changed.Subscribe([&] { ++raised; });
        EXPECT_EQ(c.write(*stat), c.changed);
        EXPECT_EQ(stat->IsDirty(), c.changed);
        EXPECT_EQ(raised, c.changed ? 1 : 0);
        c.expectHeld(*stat);
    }
}

TEST(StatTypes, AnUnchangedWriteLeavesASetDirtyFlagAlone) {
    IntStat stat(0, 10, 3);
    stat.SetIsDirty(true);
    // Counted from here on, because SetIsDirty(true) raises Changed itself.
    int raised = 0;
    stat.Changed.Subscribe([&] { ++raised; });
    // The value is already 3. The write reports no change but must not clear the flag either, or
    // an earlier change still waiting to be saved would be dropped.
    EXPECT_FALSE(stat.Set(3));
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(raised, 0);
}

TEST(StatTypes, SettingTheDirtyFlagRaisesChangedEveryTimeClearingNever) {
    BoolStat stat(false);
    int raised = 0;
    stat.Changed.Subscribe([&] { ++raised; });
    stat.SetIsDirty(true);
    // The flag is already set, yet the event is raised again: this setter does not compare old and
    // new.
    stat.SetIsDirty(true);
    EXPECT_EQ(raised, 2);
    stat.SetIsDirty(false);
    EXPECT_FALSE(stat.IsDirty());
    EXPECT_EQ(raised, 2);
}

// Bounds apply to writes, not to construction, so a value from outside can be taken over as it is.
// Without a value argument the ranged numbers start at their minimum.
TEST(StatTypes, ConstructionKeepsValuesOutsideTheBoundsAndDefaultsToTheMinimum) {
    EXPECT_EQ(IntStat(0, 10, -40).Get<int32_t>(), -40);
    EXPECT_EQ(FloatStat(0.f, 1.f, 9.f).Get<float>(), 9.f);
    EXPECT_EQ(LongStat(0, 10, 99).Get<int64_t>(), 99);
    EXPECT_EQ(DateStat(-7).Current(), -7);
    EXPECT_EQ(IntStat(3, 10).Current(), 3);
    EXPECT_EQ(FloatStat(0.5f, 10.f).Current(), 0.5f);
    EXPECT_EQ(LongStat(-8, 10).Current(), -8);
    // The exception to that rule: a date takes no bounds from its caller, its range being that of
    // DateTime, and starts at tick 0.
    DateStat date;
    EXPECT_EQ(date.Current(), 0);
    EXPECT_EQ(date.Min(), DateTime::MinValue.Ticks());
    EXPECT_EQ(date.Max(), DateTime::MaxValue.Ticks());
}

// A mismatch is detected before anything is stored, so value and dirty flag are as they were.
// Reads are stricter than writes: an int stat cannot be read as int64_t even though the value
// would fit.
TEST(StatTypes, ReadsAndWritesOfAnotherTypeThrowAndChangeNothing) {
    IntStat level(1, IntMax, 4);
    EXPECT_THROW(level.Get<float>(), InvalidCastException);
    EXPECT_THROW(level.Get<int64_t>(), InvalidCastException);
    EXPECT_THROW(level.Set(4.0f), InvalidCastException); // no silent truncation of fractions
    EXPECT_THROW(level.Set(true), InvalidCastException);
    EXPECT_EQ(level.Get<int32_t>(), 4);
    EXPECT_FALSE(level.IsDirty());

    EXPECT_THROW(BoolStat(true).Get<int32_t>(), InvalidCastException);
    EXPECT_THROW(StringStat("x").Set(1), InvalidCastException);
    DateStat date(5);
    EXPECT_THROW(date.Get<int64_t>(), InvalidCastException); // a date reads as a date-time only
    // A date refuses its own storage type as well; a caller holding ticks has to turn them into a
    // DateTime first.
    EXPECT_THROW(date.Set<int64_t>(6), InvalidCastException);

    try {
        level.Get<bool>();
        FAIL() << "no exception";
    } catch (const InvalidCastException& e) {
        // Message is empty here, while what() on the same kind of failure gives a general text, as
        // a later test checks.
        EXPECT_TRUE(e.Message().empty()); // type checks carry no message
    }
}

TEST(StatTypes, NumberWritesTakeAnyIntegerTypeAndFloatsTakeAnyNumber) {
    struct Case {
        const char* name;
        std::function<bool(IntStat&)> write;
        int32_t stored;
    };
    // The wide cases show that clamping happens before narrowing. The low 32 bits of 1 << 40 are
    // 0, which would clamp to 1 and not to 100; the largest unsigned long read as a signed number
    // is -1 and would end at 1 as well.
    const Case cases[] = {
        {"long", [](IntStat& s) { return s.Set(5L); }, 5},
        {"unsigned", [](IntStat& s) { return s.Set(7u); }, 7},
        {"short", [](IntStat& s) { return s.Set(short{3}); }, 3},
        {"long past the int range", [](IntStat& s) { return s.Set(int64_t{1} << 40); }, 100},
        {"long below the int range", [](IntStat& s) { return s.Set(-(int64_t{1} << 40)); }, 1},
        {"largest unsigned long", [](IntStat& s) { return s.Set(std::numeric_limits<uint64_t>::max()); }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 50, a value no case expects, so a write that did nothing cannot pass.
        IntStat stat(1, 100, 50);
        EXPECT_TRUE(c.write(stat));
        EXPECT_EQ(stat.Get<int32_t>(), c.stored);
        EXPECT_TRUE(stat.IsDirty());
    }
    LongStat coins(0, std::numeric_limits<int64_t>::max(), 0);
    EXPECT_TRUE(coins.Set(12));
    EXPECT_EQ(coins.Get<int64_t>(), 12);
    FloatStat volume(0, 1, 0);
    // 0.5 has an exact float form, so the conversion from double loses nothing and the comparison
    // can be exact.
    EXPECT_TRUE(volume.Set(0.5));
    EXPECT_EQ(volume.Get<float>(), 0.5f);
    EXPECT_TRUE(volume.Set(1));
    EXPECT_EQ(volume.Get<float>(), 1.0f);
}

TEST(StatTypes, EveryFailureOfTheStoreIsAStatException) {
    // Returns the text of a StatException, or "nothing" if the call came back normally. An
    // exception outside that family is not caught and fails the test.
    const auto caught = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Plugins::TovStats::StatException& e) {
            return std::string(e.what());
        }
        return std::string("nothing");
    };
    // The text what() supplies when the exception was made without a message.
    EXPECT_EQ(caught([] { IntStat(0, 1).Get<bool>(); }), "Specified cast is not valid.");
    // Checks just that the key appears in the text, leaving its wording free.
    EXPECT_NE(caught([] { throw Plugins::TovStats::KeyNotFoundException("Coins"); }).find("Coins"), std::string::npos);
    EXPECT_NE(caught([] { throw Plugins::TovStats::StatsNotInitializedException("PlayerStats"); }), "nothing");
    EXPECT_EQ(caught([] { throw Plugins::TovStats::CustomStatException("Given Type: Boolean is NOT numerical"); }),
              "Given Type: Boolean is NOT numerical");
}

// RatioStat shows what is left when a type adds no comparison of its own: the same 0.5 written
// twice is reported as a change both times and raises two events. The typed stats have to do their
// own check to stay quiet on equal values.
TEST(StatTypes, TheBaseWriteOnlyMarksDirtyAndReportsAChange) {
    RatioStat ratio;
    int raised = 0;
    ratio.Changed.Subscribe([&] { ++raised; });
    EXPECT_TRUE(ratio.Set(0.5));
    EXPECT_TRUE(ratio.Set(0.5));
    EXPECT_TRUE(ratio.IsDirty());
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(ratio.Get<double>(), 0.5);
}

TEST(StatTypes, HeldTypesAndTheirReadableNames) {
    // A stat paired with the type identity used for matching and the name used in messages.
    struct Expect {
        std::shared_ptr<BaseStat> stat;
        std::type_index type;
        std::string name;
    };
    // The names are not those of C++: float reads as Single and int64_t as Int64. Error lines of
    // the store such as "holds Int32" use them, so renaming one changes logged text too.
    const std::vector<Expect> expected = {
        {std::make_shared<IntStat>(0, 1), typeid(int32_t), "Int32"},
        {std::make_shared<FloatStat>(0.f, 1.f), typeid(float), "Single"},
        {std::make_shared<LongStat>(0, 1), typeid(int64_t), "Int64"},
        {std::make_shared<DateStat>(), typeid(DateTime), "DateTime"},
        {std::make_shared<BoolStat>(false), typeid(bool), "Boolean"},
        {std::make_shared<StringStat>(""), typeid(std::string), "String"},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.stat->GetStatType(), e.type) << e.name;
        EXPECT_EQ(e.stat->GetStatTypeName(), e.name);
        EXPECT_FALSE(e.stat->HoldsObservableModel()) << e.name;
    }
}
