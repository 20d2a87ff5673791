/*
 * Checks the HUD's number formatting and its animated elements without loading a game scene. The
 * formatter and clamp tests are plain tables of input and result. The element tests build small UI
 * trees under one canvas, wire the references by hand, step a frame so the components start, and
 * then trigger them through player data, events or direct calls. Their timing is counted in frames
 * at 60 a second, so a changed animation length means changed frame counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/GameComponents.h"
#include "game/flow/GameController.h"
#include "game/flow/PlayerData.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/ui/CurrencyElement.h"
#include "game/ui/KiloFormatter.h"
#include "game/ui/MovingCoinAnimator.h"
#include "game/ui/NumberExtensions.h"
#include "game/ui/SuccessWordsElement.h"
#include "game/ui/TapMeterElement.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "stats/PlayerStats.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Models::PlayerData;
using Utils::KiloFormatter;
using Utils::NumberExtensions;
using Views::Elements::CoinBarPos;
using Views::Elements::CurrencyElement;
using Views::Elements::MovingCoinAnimator;

namespace {

// One frame's length in seconds, for stepping the engine directly.
constexpr float Frame = 1 / 60.f;

struct Kilo32 {
    int32_t n;
    const char* text;
};

struct Kilo64 {
    int64_t n;
    const char* text;
};

} // namespace

TEST(KiloFormatterTest, AbbreviatesThirtyTwoBitNumbersTruncatingToOneDecimal) {
    // Up to 9999 the number is written out with a dot between the thousands; from 10000 on it is
    // shortened. The decimal is cut, not rounded, and dropped when zero: 10099 is 10.099 thousand
    // and gives "10K", 10100 gives "10.1K". Both int32 limits are listed because the lowest value
    // has no positive counterpart in 32 bits.
    const std::vector<Kilo32> cases = {
        {0, "0"},
        {7, "7"},
        {40, "40"},
        {-99, "-99"},
        {999, "999"},
        {1000, "1.000"},
        {9999, "9.999"},
        {-9999, "-9.999"},
        {10000, "10K"},
        {10050, "10K"},
        {10099, "10K"},
        {10100, "10.1K"},
        {12345, "12.3K"},
        {-12345, "-12.3K"},
        {-10000, "-10K"},
        {999999, "999.9K"},
        {1000000, "1M"},
        {1999999, "1.9M"},
        {999999999, "999.9M"},
        {1000000000, "1B"},
        {2000000000, "2B"},
        {std::numeric_limits<int32_t>::max(), "2.1B"},
        {std::numeric_limits<int32_t>::min(), "-2.1B"},
    };
    for (const Kilo32& c : cases) EXPECT_EQ(KiloFormatter::KiloFormat(c.n), c.text) << c.n;
}

TEST(KiloFormatterTest, SixtyFourBitNumbersHaveATrillionBand) {
    // Trillions are the last band, so larger numbers keep growing in front of the T: the int64
    // maximum is about 9223372.04 trillion and gives "9223372T". 999999999999 stays at "999.9B"
    // because of the cutting.
    const std::vector<Kilo64> cases = {
        {0, "0"},
        {9999, "9.999"},
        {-9999, "-9.999"},
        {10000, "10K"},
        {-10000, "-10K"},
        {999999, "999.9K"},
        {999999999999LL, "999.9B"},
        {1000000000000LL, "1T"},
        {1500000000000LL, "1.5T"},
        {-1500000000000LL, "-1.5T"},
        {std::numeric_limits<int64_t>::max(), "9223372T"},
        {std::numeric_limits<int64_t>::min(), "-9223372T"},
    };
    for (const Kilo64& c : cases) EXPECT_EQ(KiloFormatter::KiloFormat(c.n), c.text) << c.n;
}

TEST(NumberExtensionsTest, ClampTakesTheEdgesInEitherOrder) {
    struct Case {
        float value, a, b, expected;
    };
    // The first three rows pass the upper edge first, the next two the lower one. The last has
    // equal edges, which leave 2 as the sole possible result.
    const std::vector<Case> cases = {{5, 10, 0, 5}, {-1, 10, 0, 0}, {11, 10, 0, 10}, {5, 0, 10, 5}, {-1, 0, 10, 0}, {3, 2, 2, 2}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(NumberExtensions::Clamp(c.value, c.a, c.b), c.expected) << c.value;
}

namespace {

class HudTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        // No game scene boots here to set up the stats, so this has to come before a test changes
        // the player data.
        Plugins::TovStats::PlayerStats::Initialize(PlayerData::Stats());
        canvas = engine.GetScene().CreateGameObject("Canvas")->AddComponent<Platform::UI::Canvas>();
    }

    // Creates a UI object under the given component, or under the canvas if there is none. The
    // RectTransform is added at once, so callers can pass it on as the parent of further objects.
    Platform::GameObject* Ui(const char* name, Platform::Component* parent = nullptr) {
        auto* go = engine.GetScene().CreateGameObject(name, &(parent ? parent : canvas)->GetTransform());
        go->AddComponent<Platform::UI::RectTransform>();
        return go;
    }
    // Returns a counter with its text and container set but not started: the caller steps a frame
    // first, and currency set before that is what the counter opens with.
    CurrencyElement* MakeCounter() {
        auto* root = Ui("Counter");
        auto* text = Ui("Text", root->GetComponent<Platform::UI::RectTransform>())->AddComponent<Platform::UI::Text>();
        auto* counter = root->AddComponent<CurrencyElement>();
        counter->_currencyText = text;
        counter->_coinContainer = &root->GetTransform();
        return counter;
    }

    Platform::UI::Canvas* canvas = nullptr;
};

} // namespace

TEST_F(HudTest, CoinCounterCountsUpAndTwoChangesInOneSecondStartFromTheSameValue) {
    PlayerData::Instance().SetCurrencyAmount(100);
    CurrencyElement* counter = MakeCounter();
    StepFrames(1);
    EXPECT_EQ(counter->_currencyText->text, "100");
    EXPECT_EQ(counter->_currentCoin, 100);

    PlayerData::Instance().SetCurrencyAmount(200);
    // Half a second is the middle of the one-second count, so the text lies strictly between the
    // two amounts.
    StepFrames(30);
    const int halfway = std::stoi(counter->_currencyText->text);
    EXPECT_GT(halfway, 100);
    EXPECT_LT(halfway, 200);
    EXPECT_EQ(counter->_currentCoin, 100); // caught up only 1 s after the change
    // A second change while counting: another count-up, again from 100, to 300.
    std::vector<int> shown;
    PlayerData::Instance().SetCurrencyAmount(300);
    engine.Step(Frame);
    shown.push_back(std::stoi(counter->_currencyText->text));
    EXPECT_LT(shown.back(), halfway + 20); // restarted near the old start, not from the halfway value
    // Now 36 frames, or 0.6 s, have passed since the second change but 66, or 1.1 s, since the
    // first. The stored amount is already 300, so it catches up when the first change's second is
    // over, although the second count is still running.
    StepFrames(35);
    EXPECT_EQ(counter->_currentCoin, 300);
    StepFrames(40);
    EXPECT_EQ(counter->_currencyText->text, "300");
}

TEST_F(HudTest, CoinCounterShakesOnInsufficientFundsAndComesBackStraight) {
    CurrencyElement* counter = MakeCounter();
    StepFrames(1);
    Controllers::GameController::InsufficientFundOccured.Raise();
    StepFrames(3);
    // The size of the angle is tested, since the shake may be on either side at this moment.
    EXPECT_GT(std::abs(counter->GetTransform().LocalEulerAngles().z), 0.5f);
    StepFrames(30);
    // A quaternion and its negative describe the same rotation, so the absolute dot product with
    // the identity is 1 when the counter is straight, whichever sign it ended with.
    EXPECT_NEAR(std::abs(glm::dot(counter->GetTransform().LocalRotation(), glm::quat(1, 0, 0, 0))), 1.0f, 1e-5f);
}

TEST_F(HudTest, PlacementMovesOnceAndParksAtTheAnchor) {
    CurrencyElement* counter = MakeCounter();
    auto* left = Ui("Left");
    left->GetTransform().SetPosition({50, 1800, 0});
    counter->_tweenLeftParent = &left->GetTransform();
    StepFrames(1);
    const float startX = counter->GetTransform().LocalPosition().x;
    counter->TweenLeftCoinView();
    // The repeated call must do nothing: the counter moves 300 to the left in all, not 600.
    counter->TweenLeftCoinView();
    EXPECT_EQ(counter->_coinBarPos, CoinBarPos::CoinBarLeft);
    StepFrames(46); // 0.75 s
    EXPECT_NEAR(counter->GetTransform().LocalPosition().x, startX - 300, 0.5f);
    // 56 frames, about 0.93 s, after the call the counter has left the end of its slide and sits
    // exactly on the anchor.
    StepFrames(10);
    EXPECT_NEAR(counter->GetTransform().Position().x, 50, 1e-3f);
    EXPECT_NEAR(counter->GetTransform().Position().y, 1800, 1e-3f);
}

TEST_F(HudTest, ASingleCoinCallsTheFirstThenTheLastHookWhenItLands) {
    auto* root = Ui("Coins");
    auto* coin = Ui("Coin", root->GetComponent<Platform::UI::RectTransform>());
    auto* target = Ui("Target");
    target->GetTransform().SetPosition({900, 1700, 0});
    auto* coins = root->AddComponent<MovingCoinAnimator>();
    coins->_coins = {coin};
    coins->_targetPosition = &target->GetTransform();
    StepFrames(1);
    EXPECT_FALSE(coin->ActiveSelf());
    EXPECT_FLOAT_EQ(coins->GetDuration(), 0.0f);

    std::vector<std::string> hooks;
    const float start = Platform::Time::GameTime();
    float landedAt = -1;
    // The first hook also notes the time of landing. With a single coin it is both the first and
    // the last to land, so both hooks must run, in this order.
    coins->Move([&] { hooks.push_back("first"); landedAt = Platform::Time::GameTime() - start; }, [&] { hooks.push_back("last"); });
    EXPECT_TRUE(coin->ActiveSelf());
    StepFrames(40);
    EXPECT_FLOAT_EQ(coins->GetDuration(), 1.0f);
    // 40 frames are 0.67 s: the coin is still on its way, so no hook may have run.
    EXPECT_TRUE(hooks.empty());
    StepFrames(80);
    EXPECT_EQ(hooks, (std::vector<std::string>{"first", "last"}));
    // The tolerance of 0.04 s is a little over two frames, as a landing is noticed on a frame and
    // not at the exact time.
    EXPECT_NEAR(landedAt, 1.75f, 0.04f);
    EXPECT_FALSE(coin->ActiveSelf());
}

TEST_F(HudTest, TapMeterShowsAndHidesItsImagesAndFollowsTheTapAmount) {
    auto* meter = Ui("Meter");
    auto* self = meter->AddComponent<Platform::UI::Image>();
    auto* bar = Ui("Bar", meter->GetComponent<Platform::UI::RectTransform>())->AddComponent<Platform::UI::Image>();
    bar->type = Platform::UI::ImageType::Filled;
    auto* element = meter->AddComponent<Views::Elements::TapMeterElement>();
    element->_meterBar = bar;
    StepFrames(1);
    Views::Elements::TapMeterElement::Deactivate();
    EXPECT_FALSE(self->Enabled());
    EXPECT_FALSE(bar->Enabled());
    // Hiding switches off the images and leaves the object active, so the element is still there
    // to answer the Activate call that follows.
    EXPECT_TRUE(meter->ActiveSelf());
    Views::Elements::TapMeterElement::Activate();
    EXPECT_TRUE(self->Enabled());
    EXPECT_TRUE(bar->Enabled());
    Behaviours::CarDriftBehaviour::TapAmountChanged.Raise(0.25f);
    EXPECT_FLOAT_EQ(bar->FillAmount(), 0.25f);
    // Disabling the component must stop it listening; the next event carries another amount, so a
    // reaction would show in the fill.
    element->SetEnabled(false);
    Behaviours::CarDriftBehaviour::TapAmountChanged.Raise(0.75f);
    EXPECT_FLOAT_EQ(bar->FillAmount(), 0.25f); // a disabled meter does not follow
}

TEST_F(HudTest, TapMeterCountsTheSecondsLeftInWholeSecondsAndShowsWithTheMeter) {
    auto* meter = Ui("Meter");
    meter->AddComponent<Platform::UI::Image>();
    auto* countdown = Ui("Countdown", meter->GetComponent<Platform::UI::RectTransform>())->AddComponent<Platform::UI::Text>();
    // No meter bar is assigned in this test, so the countdown also has to work on an element
    // without one.
    auto* element = meter->AddComponent<Views::Elements::TapMeterElement>();
    element->_countdownText = countdown;
    StepFrames(1);
    Views::Elements::TapMeterElement::Deactivate();
    EXPECT_FALSE(countdown->Enabled());
    Views::Elements::TapMeterElement::Activate();
    EXPECT_TRUE(countdown->Enabled());
    struct Case {
        float left;
        const char* shown;
    };
    // Fractions round up, so 1.2 s left shows "2" and 0.01 s still shows "1". Exactly 0 gives an
    // empty text rather than "0".
    for (const Case c : {Case{2.99f, "3"}, Case{2.0f, "2"}, Case{1.2f, "2"}, Case{0.01f, "1"}, Case{0.0f, ""}}) {
        Behaviours::CarDriftBehaviour::CountdownChanged.Raise(c.left);
        EXPECT_EQ(countdown->text, c.shown) << c.left;
    }
}

TEST_F(HudTest, PraiseWordPopsUpStaysAndHides) {
    auto* word = Ui("Word")->AddComponent<Platform::UI::Text>();
    auto* element = Ui("Praise")->AddComponent<Views::Elements::SuccessWordsElement>();
    element->_successWord = word;
    StepFrames(1);
    EXPECT_FALSE(word->GetGameObject().ActiveSelf());
    int started = 0;
    int done = 0;
    element->ShootRandomWord([&] { ++started; }, [&] { ++done; });
    const std::vector<std::string> words = {"Great", "Excellent", "Perfect", "Amazing", "VeryGood"};
    // The word is picked at random, so the test accepts any in the list instead of expecting one.
    EXPECT_NE(std::find(words.begin(), words.end(), word->text), words.end());
    EXPECT_TRUE(word->GetGameObject().ActiveSelf());
    StepFrames(2);
    EXPECT_EQ(started, 1);
    // 62 frames, about 1.03 s, after the start the word has its full size and is still up, so the
    // second callback hasn't run.
    StepFrames(60); // popped up; stays 1 s
    EXPECT_NEAR(word->GetTransform().LocalScale().x, 1.0f, 1e-3f);
    EXPECT_EQ(done, 0);
    // After 162 frames, or 2.7 s, popping up, staying and hiding are over; the second callback has
    // run once and the word is inactive again.
    StepFrames(100);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(word->GetGameObject().ActiveSelf());
}
