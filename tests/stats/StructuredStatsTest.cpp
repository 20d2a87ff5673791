/*
 * Checks observable lists, dictionaries and records, and the stats that keep them as JSON text. A
 * change travels upwards: a record raises PropertyChanged, the collection holding it raises
 * Changed, and the stat renews its text and turns dirty until SaveDirtyStats writes it out. Text
 * travels the other way: Set refills the object callers already hold, while Reconstruct puts a new
 * one in its place. The collections and stats are first tested on their own; the last two tests go
 * through PlayerStats and Preferences and so need the engine fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StatsTestSupport.h"
#include "stats/DictStat.h"
#include "stats/IObservableModel.h"
#include "stats/ListStat.h"
#include "stats/ObjectStat.h"
#include "stats/ObservableDict.h"
#include "stats/ObservableList.h"
#include "stats/PlayerStats.h"

using namespace StatsTest;
using Platform::LogChannel;
using Platform::Preferences;
using Plugins::TovStats::PlayerStats;
using Plugins::TovStats::StatCatalogue;
using Plugins::TovStats::Models::DictStat;
using Plugins::TovStats::Models::ListStat;
using Plugins::TovStats::Models::ObjectStat;
using Plugins::Utility::IObservableModel;
using Plugins::Utility::ObservableDict;
using Plugins::Utility::ObservableList;

namespace StructuredRecords {

// A record that reports its changes, as an element of lists and dictionaries.
class Badge : public IObservableModel {
public:
    // from_json fills a record that already exists, so one must be constructible empty; the
    // constructor below would otherwise suppress the default one.
    Badge() = default;
    Badge(std::string name, int level) : name(std::move(name)), level(level) {}
    // The field is stored before the event goes out, so a handler that writes the record to JSON
    // sees the new level. The event is raised even when the value is unchanged.
    void SetLevel(int value) {
        level = value;
        OnPropertyChanged("Level");
    }
    // Writing these fields directly raises nothing, so a stat holding the record would keep its
    // old text.
    std::string name;
    int level = 0;
};
// The JSON functions must stay in the namespace of their record, where nlohmann::json finds them
// by argument-dependent lookup.
void to_json(nlohmann::json& json, const Badge& badge) { json = {{"name", badge.name}, {"level", badge.level}}; }
// at() throws when a key is absent, which makes both fields required. The name is assigned before
// the level is read, so a failure on the level leaves this record half filled.
void from_json(const nlohmann::json& json, Badge& badge) {
    json.at("name").get_to(badge.name);
    json.at("level").get_to(badge.level);
}

class Profile : public IObservableModel {
public:
    void SetWins(int value) {
        wins = value;
        OnPropertyChanged("Wins");
    }
    // These defaults are what a test sees when no stored profile could be read.
    std::string nickname = "rookie";
    int wins = 0;
};
void to_json(nlohmann::json& json, const Profile& profile) { json = {{"nickname", profile.nickname}, {"wins", profile.wins}}; }
void from_json(const nlohmann::json& json, Profile& profile) {
    json.at("nickname").get_to(profile.nickname);
    json.at("wins").get_to(profile.wins);
}

} // namespace StructuredRecords

using StructuredRecords::Badge;
using StructuredRecords::Profile;
using IntList = ObservableList<int>;
using BadgeList = ObservableList<std::shared_ptr<Badge>>;
using ScoreDict = ObservableDict<std::string, int>;

namespace {

// Counts how often an event is raised. The handler captures this object's address, so a Counter
// must not be copied or moved into place of another after Watch, nor the event raised once the
// Counter is gone.
struct Counter {
    int count = 0;
    template <class E>
    void Watch(E& event) {
        event.Subscribe([this] { ++count; });
    }
};

// Only tests that reach the preferences store use this fixture; the others are plain TEST cases
// and run no engine.
class StructuredStatsTest : public StatsFixture {};

} // namespace

// The counts are running totals, so a missing or doubled event shows up in the next expectation as
// well.
TEST(ObservableCollections, EveryModificationRaisesChangedOnce) {
    IntList list;
    Counter changed;
    changed.Watch(list.Changed);
    list.Add(1);
    list.Add(2);
    list.Add(3);
    EXPECT_EQ(changed.count, 3);
    EXPECT_TRUE(list.Remove(2));
    EXPECT_FALSE(list.Remove(9)); // nothing removed, no event
    EXPECT_EQ(changed.count, 4);
    // The list is [1,3] here: removing index 0 leaves [3], and Set turns that into [7]. That is
    // two events, taking the count from 4 to 6.
    list.RemoveAt(0);
    list.Set(0, 7);
    EXPECT_EQ(list.Items(), std::vector<int>{7});
    EXPECT_EQ(changed.count, 6);
    // One element is left, so index 1 is already out of range. A rejected index must throw before
    // any event is raised.
    EXPECT_THROW(list.RemoveAt(1), std::out_of_range);
    EXPECT_THROW(list.Set(4, 1), std::out_of_range);
    EXPECT_THROW(list[1], std::out_of_range);
    EXPECT_EQ(changed.count, 6);
    list.Add(8);
    list.Clear(); // one event for the whole clear
    EXPECT_EQ(changed.count, 8);
    EXPECT_EQ(list.Count(), 0u);

    ScoreDict dict;
    Counter dictChanged;
    dictChanged.Watch(dict.Changed);
    EXPECT_TRUE(dict.Add("b", 2));
    EXPECT_TRUE(dict.Add("a", 1));
    EXPECT_FALSE(dict.Add("b", 5)); // present: kept, no event
    EXPECT_EQ(dict.At("b"), 2);
    // Set overwrites a present key in its place and appends an absent one, raising one event
    // either way. With the two successful Adds that makes four, and Remove brings the fifth.
    dict.Set("b", 3);
    dict.Set("c", 4);
    EXPECT_EQ(dict.Keys(), (std::vector<std::string>{"b", "a", "c"})); // insertion order, parallel arrays
    EXPECT_EQ(dict.Values(), (std::vector<int>{3, 1, 4}));
    EXPECT_TRUE(dict.Remove("a"));
    EXPECT_FALSE(dict.Remove("a"));
    EXPECT_EQ(dict.Find("a"), nullptr);
    EXPECT_THROW(dict.At("a"), std::out_of_range);
    EXPECT_EQ(dictChanged.count, 5);
    dict.Clear();
    EXPECT_EQ(dictChanged.count, 6);
}

TEST(ObservableCollections, RecordsAreWatchedOnlyWhileHeld) {
    auto a = std::make_shared<Badge>("a", 1);
    auto b = std::make_shared<Badge>("b", 1);
    auto c = std::make_shared<Badge>("c", 1);
    {
        BadgeList list;
        Counter changed;
        changed.Watch(list.Changed);
        // Three Adds give three events, the null one included; the level change on a then gives
        // the fourth.
        list.Add(a);
        list.Add(b);
        list.Add(nullptr); // an empty slot is held, not watched
        a->SetLevel(2);
        EXPECT_EQ(changed.count, 4);
        // The replacement itself is the fifth event. The change to b must go uncounted and the one
        // to c is the sixth, which proves the list swapped its subscriptions.
        list.Set(1, c); // b out, c in
        b->SetLevel(2);
        c->SetLevel(2);
        EXPECT_EQ(changed.count, 6);
        EXPECT_TRUE(list.Remove(a));
        a->SetLevel(3);
        EXPECT_EQ(changed.count, 7);

        ObservableDict<std::string, std::shared_ptr<Badge>> dict;
        Counter dictChanged;
        dictChanged.Watch(dict.Changed);
        // Counted events are the first Set, a's change while held, the replacement, and b's
        // change: four. The change to a after its replacement must not count.
        dict.Set("first", a);
        a->SetLevel(4);
        dict.Set("first", b); // a replaced
        a->SetLevel(5);
        b->SetLevel(5);
        EXPECT_EQ(dictChanged.count, 4);
    }
    // The records outlive the collections, so a handler left subscribed here would call into a
    // destroyed list or dictionary.
    c->SetLevel(9); // the lists are gone: their handlers are too
    b->SetLevel(9);
    EXPECT_EQ(c->PropertyChanged.Count(), 0u);
    EXPECT_EQ(b->PropertyChanged.Count(), 0u);
}

TEST(ListStats, TextFormsAreReadAndWrittenAsAnObjectWithAList) {
    const std::vector<std::pair<std::string, std::vector<int>>> forms = {
        {"", {}},
        {"[1,2,3]", {1, 2, 3}}, // a bare array is wrapped first
        {" [ 4 ] ", {4}},
        {"{\"_list\":[5,6]}", {5, 6}},
        {"{\"_list\" : []}", {}},
    };
    for (const auto& [text, items] : forms) {
        SCOPED_TRACE(text);
        ListStat<int> stat(text);
        EXPECT_EQ(stat.Content()->Items(), items);
        // Comparing parsed JSON ignores spacing, so the forms with extra blanks can share this
        // check.
        EXPECT_EQ(nlohmann::json::parse(stat.Current()), (nlohmann::json{{"_list", items}}));
        EXPECT_FALSE(stat.IsDirty());
    }
    EXPECT_EQ(ListStat<int>("[1,2]").Current(), "{\"_list\":[1,2]}");
    // In order: cut-off text, an element of the wrong type, a _list that is no array, a missing
    // _list, and a bare number.
    for (const std::string bad : {"[1,", "[\"a\"]", "{\"_list\": 3}", "{\"other\": []}", "7"}) {
        EXPECT_THROW(ListStat<int>{bad}, std::invalid_argument) << bad;
    }
}

TEST(ListStats, ReadsGiveTheLiveListAndItsChangesMarkTheStat) {
    ListStat<int> stat("[1]");
    std::vector<std::string> seenInChanged;
    stat.Changed.Subscribe([&] { seenInChanged.push_back(stat.Current()); });

    auto list = stat.Get<std::shared_ptr<IntList>>();
    // Get returns the same shared pointer as Content, not a copy, which is why the Add below
    // reaches the stat.
    EXPECT_EQ(list, stat.Content());
    list->Add(2);
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(seenInChanged, std::vector<std::string>{"{\"_list\":[1,2]}"}); // Current is fresh when Changed runs

    EXPECT_THROW(stat.Get<std::shared_ptr<ObservableList<float>>>(), InvalidCastException); // a list, of other elements
    EXPECT_THROW(stat.Get<std::string>(), InvalidCastException);
    EXPECT_THROW(stat.Get<std::shared_ptr<ScoreDict>>(), InvalidCastException);
    EXPECT_EQ(stat.GetStatTypeName(), "ObservableList<Int32>");
}

TEST(ListStats, WritesTakeJsonTextAndRefillTheSameList) {
    ListStat<int> stat("[1,2]");
    auto list = stat.Content();
    Counter listChanged;
    listChanged.Watch(list->Changed);

    EXPECT_TRUE(stat.Set("[7,8,9]"));
    EXPECT_EQ(stat.Content(), list);
    EXPECT_EQ(list->Items(), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(listChanged.count, 4); // the clear, then one event per element
    EXPECT_EQ(stat.Current(), "{\"_list\":[7,8,9]}");
    EXPECT_TRUE(stat.IsDirty());

    EXPECT_FALSE(stat.Set(stat.Current())); // the same text
    EXPECT_EQ(listChanged.count, 4);
    // Text that cannot be read and a value that is not text fail with different exceptions.
    // Neither may clear the list first, as the unchanged items and text below show.
    EXPECT_THROW(stat.Set("[7,"), std::invalid_argument);
    EXPECT_THROW(stat.Set(3), InvalidCastException);
    EXPECT_EQ(list->Items(), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(stat.Current(), "{\"_list\":[7,8,9]}");
}

TEST(ListStats, ReconstructReadsANewListAndForgetsTheOldOne) {
    ListStat<int> stat("[1]");
    auto old = stat.Content();
    stat.Reconstruct("{\"_list\": [3, 4]}");
    EXPECT_NE(stat.Content(), old);
    EXPECT_EQ(stat.Content()->Items(), (std::vector<int>{3, 4}));
    EXPECT_EQ(stat.Current(), "{\"_list\": [3, 4]}"); // the stored text as it was
    EXPECT_FALSE(stat.IsDirty());
    // The caller still holds the old list, so the stat must have stopped listening to it;
    // otherwise this Add would mark the stat dirty for data it no longer has.
    old->Add(5);
    EXPECT_FALSE(stat.IsDirty());
    stat.Content()->Add(5);
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(stat.Current(), "{\"_list\":[3,4,5]}");
}

TEST(ListStats, ListsOfRecordsFollowChangesInsideTheirElements) {
    // A JSON null becomes an empty slot and is written back as null, so the positions of the other
    // elements survive a round trip.
    ListStat<std::shared_ptr<Badge>> stat("[{\"name\":\"sharpshooter\",\"level\":1},null]");
    ASSERT_EQ(stat.Content()->Count(), 2u);
    const auto badge = (*stat.Content())[0];
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->name, "sharpshooter");
    EXPECT_EQ((*stat.Content())[1], nullptr);
    // The change passes through two events, from badge to list and from list to stat.
    badge->SetLevel(3);
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(nlohmann::json::parse(stat.Current()),
              nlohmann::json::parse("{\"_list\":[{\"name\":\"sharpshooter\",\"level\":3},null]}"));
    EXPECT_THROW(ListStat<std::shared_ptr<Badge>>{"[{\"name\":\"x\"}]"}, std::invalid_argument); // a field missing
}

TEST(DictStats, ParallelArraysLiveContentAndWrites) {
    DictStat<std::string, int> empty;
    EXPECT_EQ(empty.Current(), "{\"_keys\":[],\"_values\":[]}");

    DictStat<std::string, int> stat("{\"_keys\":[\"desert\",\"city\"],\"_values\":[300,120]}");
    auto dict = stat.Get<std::shared_ptr<ScoreDict>>();
    EXPECT_EQ(dict, stat.Content());
    EXPECT_EQ(dict->Keys(), (std::vector<std::string>{"desert", "city"}));
    EXPECT_EQ(dict->At("city"), 120);
    EXPECT_THROW(stat.Get<std::shared_ptr<IntList>>(), InvalidCastException);
    EXPECT_EQ(stat.GetStatTypeName(), "ObservableDict<String, Int32>");

    dict->Set("city", 150);
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(stat.Current(), "{\"_keys\":[\"desert\",\"city\"],\"_values\":[300,150]}");

    // The new text drops both old keys: a write replaces the content and does not merge into it.
    EXPECT_TRUE(stat.Set("{\"_keys\":[\"snow\"],\"_values\":[9]}"));
    EXPECT_EQ(stat.Content(), dict);
    EXPECT_EQ(dict->Keys(), std::vector<std::string>{"snow"});
    // In order: arrays of unequal length, a number where a string key is needed, a bare array,
    // which only lists accept, and cut-off text.
    for (const std::string bad : {"{\"_keys\":[\"a\"],\"_values\":[]}", "{\"_keys\":[1],\"_values\":[1]}", "[]", "{"}) {
        EXPECT_THROW(stat.Set(bad), std::invalid_argument) << bad;
        EXPECT_THROW((DictStat<std::string, int>{bad}), std::invalid_argument) << bad;
    }
    EXPECT_EQ(dict->Keys(), std::vector<std::string>{"snow"});
}

TEST(ObjectStats, TheRecordReportsItsChangesAndWritesFillTheSameRecord) {
    ObjectStat<Profile> stat;
    EXPECT_TRUE(stat.HoldsObservableModel());
    EXPECT_EQ(nlohmann::json::parse(stat.Current()), nlohmann::json::parse("{\"nickname\":\"rookie\",\"wins\":0}"));
    auto profile = stat.Get<std::shared_ptr<Profile>>();
    EXPECT_EQ(profile, stat.Content());
    EXPECT_THROW(stat.Get<std::shared_ptr<Badge>>(), InvalidCastException);
    EXPECT_THROW(stat.Get<std::string>(), InvalidCastException);

    profile->SetWins(4);
    EXPECT_TRUE(stat.IsDirty());
    EXPECT_EQ(nlohmann::json::parse(stat.Current())["wins"], 4);

    // The flag is cleared first so that the dirty state checked below can only come from Set.
    stat.SetIsDirty(false);
    EXPECT_TRUE(stat.Set("{\"nickname\":\"ace\",\"wins\":12}"));
    EXPECT_EQ(stat.Content(), profile);
    EXPECT_EQ(profile->nickname, "ace");
    EXPECT_EQ(profile->wins, 12);
    EXPECT_TRUE(stat.IsDirty());
    // from_json reads the nickname before it fails on the missing wins, so a nickname still equal
    // to "ace" shows that a failed write does not leave the live record half filled.
    EXPECT_THROW(stat.Set("{\"nickname\":\"x\"}"), std::invalid_argument);
    EXPECT_EQ(profile->nickname, "ace");

    // A record passed to the constructor is adopted as it is, so the caller's pointer and the stat
    // share one object.
    auto built = std::make_shared<Profile>();
    built->nickname = "given";
    ObjectStat<Profile> fromObject(built);
    EXPECT_EQ(fromObject.Content(), built);
    EXPECT_EQ(nlohmann::json::parse(fromObject.Current())["nickname"], "given");
}

TEST_F(StructuredStatsTest, StructuredStatsRoundTripThroughTheStoreAndRebuildInPlace) {
    auto build = [] {
        auto stats = std::make_shared<StatCatalogue>();
        stats->Add("Unlocked", std::make_shared<ListStat<int>>("[1]"));
        stats->Add("BestScores", std::make_shared<DictStat<std::string, int>>());
        stats->Add("Profile", std::make_shared<ObjectStat<Profile>>());
        return stats;
    };
    // The store starts empty, so initialising writes the default of each stat to it.
    PlayerStats::Initialize(build());
    EXPECT_EQ(Preferences::GetString("Unlocked"), "{\"_list\":[1]}");
    EXPECT_EQ(Preferences::GetString("BestScores"), "{\"_keys\":[],\"_values\":[]}");

    PlayerStats::Get<std::shared_ptr<IntList>>("Unlocked")->Add(2);
    PlayerStats::Get<std::shared_ptr<ScoreDict>>("BestScores")->Set("desert", 300);
    PlayerStats::Get<std::shared_ptr<Profile>>("Profile")->SetWins(3);
    PlayerStats::SaveDirtyStats();
    // The structured stats are string stats underneath; the reference cast would throw for one
    // that is not.
    for (const auto& [key, stat] : *PlayerStats::Stats()) {
        EXPECT_EQ(Preferences::GetString(key), dynamic_cast<StringStat&>(*stat).Current()) << key;
        EXPECT_FALSE(stat->IsDirty()) << key;
    }
    EXPECT_EQ(Preferences::GetString("Unlocked"), "{\"_list\":[1,2]}");

    // A second catalogue with the same defaults stands for a new start. Its list begins as [1] and
    // must come out as the saved [1,2].
    auto next = build();
    const auto unlocked = next->Find("Unlocked");
    PlayerStats::Initialize(next);
    EXPECT_EQ(next->Find("Unlocked"), unlocked); // rebuilt in place, not replaced
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<IntList>>("Unlocked")->Items(), (std::vector<int>{1, 2}));
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<ScoreDict>>("BestScores")->At("desert"), 300);
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<Profile>>("Profile")->wins, 3);
    for (const auto& [key, stat] : *next) EXPECT_FALSE(stat->IsDirty()) << key;

    PlayerStats::Set("Unlocked", "[5,6]"); // a write through the store takes JSON text
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<IntList>>("Unlocked")->Items(), (std::vector<int>{5, 6}));
}

TEST_F(StructuredStatsTest, UnreadableStoredTextStartsEmptyAndIsKeptUntilTheNextChange) {
    Preferences::SetString("Unlocked", "{\"_list\": [1, 2");
    Preferences::SetString("Profile", "not json");
    auto stats = std::make_shared<StatCatalogue>();
    // The default [9] must not come back: the unreadable text gives an empty list, so the Add(3)
    // further down yields [3] and not [9,3].
    stats->Add("Unlocked", std::make_shared<ListStat<int>>("[9]"));
    stats->Add("Profile", std::make_shared<ObjectStat<Profile>>());
    PlayerStats::Initialize(stats);

    EXPECT_TRUE(log.Contains(LogChannel::Error, "Stored ObservableList<Int32> could not be read and starts empty"));
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<IntList>>("Unlocked")->Count(), 0u);
    EXPECT_EQ(PlayerStats::Get<std::shared_ptr<Profile>>("Profile")->nickname, "rookie");
    // The stat keeps the raw text although its list is empty. Writing the empty list out here
    // would destroy what the player had stored.
    EXPECT_EQ(dynamic_cast<StringStat&>(*stats->Find("Unlocked")).Current(), "{\"_list\": [1, 2");
    PlayerStats::SaveDirtyStats(); // not dirty: the stored text stays
    EXPECT_EQ(Preferences::GetString("Unlocked"), "{\"_list\": [1, 2");

    PlayerStats::Get<std::shared_ptr<IntList>>("Unlocked")->Add(3);
    PlayerStats::SaveDirtyStats();
    EXPECT_EQ(Preferences::GetString("Unlocked"), "{\"_list\":[3]}");
}
