/*
 * Pins down the subscription rules of Event: handlers run in the order they were added, can be
 * removed by id or by identity, and a raise works on the handlers present when it began. The
 * handlers write to a log owned by the test, and the whole log is compared, so a missing, extra or
 * misplaced call shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Event.h"

using Platform::Event;

namespace {

struct Listener {
    std::vector<std::string>* log;
    std::string name;
    void OnValue(int v) { log->push_back(name + ":" + std::to_string(v)); }
    void OnOther(int v) { log->push_back(name + "/other:" + std::to_string(v)); }
};

// A plain function captures nothing, so it reaches the log through this pointer, which a test must
// set before raising the event.
std::vector<int>* g_freeLog = nullptr;
void FreeHandler(int v) { g_freeLog->push_back(v); }

} // namespace

TEST(Event, RaisesInSubscriptionOrderAndWithoutSubscribersDoesNothing) {
    Event<int> e;
    e.Raise(1);
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"};
    e.Subscribe(&a, &Listener::OnValue);
    e.Subscribe([&](int v) { log.push_back("lambda:" + std::to_string(v)); });
    e.Subscribe(&b, &Listener::OnValue);
    e.Raise(7);
    EXPECT_EQ(log, (std::vector<std::string>{"a:7", "lambda:7", "b:7"}));
}

TEST(Event, MemberUnsubscribeMatchesObjectAndMemberAndRemovesTheLastMatch) {
    Event<int> e;
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"};
    e.Subscribe(&a, &Listener::OnValue);
    e.Subscribe(&a, &Listener::OnOther);
    e.Subscribe(&b, &Listener::OnValue);
    e.Subscribe(&a, &Listener::OnValue);
    e.Unsubscribe(&a, &Listener::OnValue); // the later of the two a:OnValue entries
    e.Unsubscribe(&b, &Listener::OnOther); // never subscribed: no effect
    e.Raise(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a/other:1", "b:1"}));
}

TEST(Event, RaiseUsesASnapshotSoChangesDuringARaiseWaitForTheNextOne) {
    Event<int> e;
    std::vector<std::string> log;
    Platform::SubscriptionId second = 0;
    Platform::SubscriptionId self = 0;
    self = e.Subscribe([&](int v) {
        log.push_back("first:" + std::to_string(v));
        // Both ids are assigned before the first raise. The second handler still runs in that
        // raise because it is in the snapshot; the handler added here first runs in the next one,
        // where it is the only one left.
        e.Unsubscribe(self);
        e.Unsubscribe(second);
        e.Subscribe([&](int w) { log.push_back("late:" + std::to_string(w)); });
    });
    second = e.Subscribe([&](int v) { log.push_back("second:" + std::to_string(v)); });
    e.Raise(1);
    e.Raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "second:1", "late:2"}));
}

TEST(Event, FreeFunctionsUnsubscribeByIdentity) {
    std::vector<int> log;
    g_freeLog = &log;
    Event<int> e;
    e.Subscribe(&FreeHandler);
    e.Raise(3);
    e.Unsubscribe(&FreeHandler);
    e.Raise(4);
    EXPECT_EQ(log, (std::vector<int>{3}));
    EXPECT_TRUE(e.Empty());
}
