/*
 * Exercises the JSON content layer end to end: small component types declared here are registered
 * by name, written to or read from scene and template files, instantiated into an engine's scene
 * and compared member by member. Data runs from a component's DeclareFields list through field
 * codecs into text, and back through Resources::Load and Instantiate. The tests share process-wide
 * state: the component registry, the Resources root with its cache, and g_awake, so the fixture's
 * SetUp prepares these before a test body runs. Expected texts, ids and numbers are tied to the
 * data files and to the member initialisers below, so a change to one side needs the same change
 * on the other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/Resources.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "support/EngineTest.h"

using namespace Platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// Checked-in test data, used as input. Tests that write files switch the root to a TempRoot
// instead, so this folder stays as it is.
const fs::path kData = fs::path(ROOFSHOT_TEST_DATA) / "resources";

// Calm has the value zero, so a value-initialised Mood such as AllKinds::mood{} starts as Calm.
enum class Mood { Calm, Angry };
// The unnamed parameter serves to select this overload by enum type; its value is ignored. The
// strings are what files hold, and their order here is the order in the message expected for
// Bad/WrongEnum: "Calm", then "Angry".
constexpr std::array<EnumName<Mood>, 2> EnumNames(Mood) { return {{{Mood::Calm, "Calm"}, {Mood::Angry, "Angry"}}}; }

// A plain record rather than a component, stored inside a component's field. Its initialisers are
// the defaults that the tests compare with, such as hp 10 and armor 0.5.
struct Stats {
    int hp = 10;
    float armor = 0.5f;
    std::vector<std::string> tags;
    // The order of the Add calls shows in messages: Bad/RecordUnknown expects the known names as
    // "hp", "armor", "tags".
    static void DeclareFields(FieldList<Stats>& f) {
        f.Add("hp", &Stats::hp);
        f.Add("armor", &Stats::armor);
        f.Add("tags", &Stats::tags);
    }
    // EXPECT_EQ on Stats and on vectors of Stats needs this. It compares armor exactly, so a float
    // that shifted slightly on its way through text would count as different.
    bool operator==(const Stats&) const = default;
};

// One line per EnemyBehaviour::Awake, in call order. It outlives a single test, so SetUp clears
// it; without that, entries from an earlier test would break the exact comparison in the forward
// reference test.
std::vector<std::string> g_awake;

// The component on the root of Templates/Barrel. Its three declared fields are counted in the
// registration test, so adding one here changes that number too.
class Weapon : public Component {
public:
    float rate = 1;
    Color tint = Color::White();
    std::vector<glm::vec3> muzzle;
    static void DeclareFields(FieldList<Weapon>& f) {
        f.Add("rate", &Weapon::rate);
        f.Add("tint", &Weapon::tint);
        f.Add("muzzle", &Weapon::muzzle);
    }
};

// Mixes numbers, an enum, a nested record, references to an object and to a component, and two
// kinds of resource path. The malformed file table relies on these field names and types for many
// of its rows.
class EnemyBehaviour : public Component {
public:
    int _hp = 3;
    float _speed = 1.5f;
    Mood _mood = Mood::Calm;
    Stats _stats;
    Ref<GameObject> _target;
    Ref<Weapon> _weapon;
    ResourcePath _icon;
    TemplateRef _drop;
    // The strings are the keys used in files, leading underscore included. Renaming one breaks the
    // data files even if the member keeps its name.
    static void DeclareFields(FieldList<EnemyBehaviour>& f) {
        f.Add("_hp", &EnemyBehaviour::_hp);
        f.Add("_speed", &EnemyBehaviour::_speed);
        f.Add("_mood", &EnemyBehaviour::_mood);
        f.Add("_stats", &EnemyBehaviour::_stats);
        f.Add("_target", &EnemyBehaviour::_target);
        f.Add("_weapon", &EnemyBehaviour::_weapon);
        f.Add("_icon", &EnemyBehaviour::_icon);
        f.Add("_drop", &EnemyBehaviour::_drop);
    }

protected:
    // Records what the references show at the very moment Awake runs, with "-" for an unset one. A
    // loader that linked references after Awake would leave "target=- weapon=-" here instead of
    // "target=Player weapon=Gun".
    void Awake() override {
        g_awake.push_back(Name() + " target=" + (_target ? _target->Name() : "-") +
                          " weapon=" + (_weapon ? _weapon->Name() : "-") + " hp=" + std::to_string(_hp));
    }
};

// Base of Runner and Sprinter, and registered as a component in its own right. It lets the tests
// check inherited fields and references typed to a base class.
class Behaviour : public Component {
public:
    float speed = 2.0f;
    static void DeclareFields(FieldList<Behaviour>& f) { f.Add("speed", &Behaviour::speed); }
};

class Runner : public Behaviour {
public:
    int laps = 1;
    static void DeclareFields(FieldList<Runner>& f) {
        // Brings in "speed" from the base list. Without this call Runner would declare "laps"
        // alone, and a speed of 7.25 would not survive the round trip.
        f.Inherit<Behaviour>();
        f.Add("laps", &Runner::laps);
    }
};

class Sprinter : public Runner {
public:
    // Changes the start value of an inherited member in the constructor, so the same field "speed"
    // has the default 2 in Behaviour and 6 in Sprinter.
    Sprinter() { speed = 6.0f; }
    static void DeclareFields(FieldList<Sprinter>& f) { f.Inherit<Runner>(); }
};

// Holds a field of many different kinds so that one round trip covers them together. Fields are
// compared with those of a fresh object to decide what is written, so the scalar and vector
// members have explicit initialisers; an indeterminate value would make that comparison
// meaningless. Several defaults are deliberately not zero, which makes a saved zero
// distinguishable from a field left out.
class AllKinds : public Component {
public:
    bool flag{};
    int32_t count = 5;
    int64_t big{};
    uint8_t small = 1;
    float ratio = 0.25f;
    double precise{};
    std::string label = "none";
    Mood mood{};
    glm::vec2 v2{};
    glm::vec3 v3{1, 1, 1};
    glm::vec4 v4{};
    glm::ivec2 cell{};
    // The identity rotation: glm's four-number quaternion constructor takes w first.
    glm::quat turn{1, 0, 0, 0};
    // The initialiser belongs to soft alone; tint gets whatever Color's default constructor gives.
    Color tint, soft = Color::Black();
    std::vector<int> numbers;
    // std::vector<bool> packs its elements and hands out proxies instead of bool references, so it
    // cannot be read element by element in the same way as the other vectors.
    std::vector<bool> switches;
    std::vector<Stats> waves;
    std::vector<Ref<GameObject>> chain;
    Ref<GameObject> target;
    Ref<Transform> anchor;
    // Typed to the base class, while the round trip stores a Runner in it. The file then has to
    // name the component's actual type.
    Ref<Behaviour> mover;
    Ref<Weapon> gun;
    ResourcePath font;
    TemplateRef spawn;
    Stats stats;

    static void DeclareFields(FieldList<AllKinds>& f) {
        f.Add("flag", &AllKinds::flag);
        f.Add("count", &AllKinds::count);
        f.Add("big", &AllKinds::big);
        f.Add("small", &AllKinds::small);
        f.Add("ratio", &AllKinds::ratio);
        f.Add("precise", &AllKinds::precise);
        f.Add("label", &AllKinds::label);
        f.Add("mood", &AllKinds::mood);
        f.Add("v2", &AllKinds::v2);
        f.Add("v3", &AllKinds::v3);
        f.Add("v4", &AllKinds::v4);
        f.Add("cell", &AllKinds::cell);
        f.Add("turn", &AllKinds::turn);
        f.Add("tint", &AllKinds::tint);
        f.Add("soft", &AllKinds::soft);
        f.Add("numbers", &AllKinds::numbers);
        f.Add("switches", &AllKinds::switches);
        f.Add("waves", &AllKinds::waves);
        f.Add("chain", &AllKinds::chain);
        f.Add("target", &AllKinds::target);
        f.Add("anchor", &AllKinds::anchor);
        f.Add("mover", &AllKinds::mover);
        f.Add("gun", &AllKinds::gun);
        f.Add("font", &AllKinds::font);
        f.Add("spawn", &AllKinds::spawn);
        f.Add("stats", &AllKinds::stats);
    }
};

// Keeps a live map and, around loading and saving, a pair of stored arrays (the shape a scene
// file can hold), the way the foundation library's serializable dictionary does.
class TestDictionary {
public:
    std::map<std::string, int> live;
    // An empty optional means that no stored data is waiting, which differs from stored arrays
    // that happen to have no entries.
    std::optional<std::vector<std::string>> storedKeys;
    std::optional<std::vector<int>> storedValues;

    // emplace() starts both arrays afresh, so a second call does not append to the first one's
    // result. std::map iterates in key order, so the arrays come out sorted by key and index i of
    // one belongs to index i of the other.
    void OnBeforeSerialize() {
        storedKeys.emplace();
        storedValues.emplace();
        for (const auto& [k, v] : live) {
            storedKeys->push_back(k);
            storedValues->push_back(v);
        }
    }
    // Does nothing if an array is absent or the lengths differ, leaving live as it was. Otherwise
    // live is replaced, not merged: keys ["coin", "gem"] with values [3, 1] give {coin: 3, gem:
    // 1}. A repeated key keeps its last value. Resetting the arrays afterwards marks them as used
    // up.
    void OnAfterDeserialize() {
        if (!storedKeys || !storedValues || storedKeys->size() != storedValues->size()) return;
        live.clear();
        for (size_t i = 0; i < storedKeys->size(); ++i) live[(*storedKeys)[i]] = (*storedValues)[i];
        storedKeys.reset();
        storedValues.reset();
    }
};

// Counts the callbacks made on the component itself. The two counters are not declared as fields,
// so they stay out of files and out of the comparison with defaults.
class Inventory : public Component, public ISerializationCallbackReceiver {
public:
    TestDictionary items;
    int before = 0, after = 0;
    static void DeclareFields(FieldList<Inventory>& f) { f.Add("items", &Inventory::items); }
    void OnBeforeSerialize() override { ++before; }
    void OnAfterDeserialize() override { ++after; }
};

// Left out of RegisterTestComponents on purpose: the tests use it as a type that the registry does
// not know. Registering it would break the save and conflict tests.
class Unlisted : public Component {};

// Safe to run before each test, because registering the same type under the same name again
// succeeds. The strings are the "type" names that files use.
void RegisterTestComponents() {
    ComponentRegistry::Register<EnemyBehaviour>("EnemyBehaviour");
    ComponentRegistry::Register<Weapon>("Weapon");
    ComponentRegistry::Register<Behaviour>("Behaviour");
    ComponentRegistry::Register<Runner>("Runner");
    ComponentRegistry::Register<Sprinter>("Sprinter");
    ComponentRegistry::Register<AllKinds>("AllKinds");
    ComponentRegistry::Register<Inventory>("Inventory");
}

// Binary mode keeps line endings as written, which matters because a saved file is compared with
// serialised text. A file that cannot be opened gives an empty string rather than an error.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file that already exists. The temporary stream is destroyed at the end of the
// statement, which flushes and closes it, so a load right after this call sees the full text.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// An assets folder of its own for tests that write files.
struct TempRoot {
    fs::path dir;
    // Must run inside a test, since current_test_info() is null outside one. The process id and
    // test name keep test processes running side by side apart; the removal clears what an earlier
    // run with the same id may have left.
    TempRoot() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) /
              ("roofshot-resources-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Uses the overload that reports through an error code, because an exception leaving a
    // destructor would end the program. The Resources root is not set back here; the next SetUp
    // does that.
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Checks each coordinate with an absolute tolerance of 0.0001, for transform values that may pass
// through arithmetic. Plain field values are compared exactly instead.
void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Same rotation (q and -q are the same turn).
void ExpectSameRotation(const glm::quat& a, const glm::quat& b) { EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f); }

class ResourcesTest : public TestSupport::EngineTest {
protected:
    // Setting the root here also undoes what the previous test left behind, be it a deleted
    // temporary folder or no root at all.
    void SetUp() override {
        RegisterTestComponents();
        Resources::SetRoot(kData);
        g_awake.clear();
    }

    // Bound to the scene of the engine inherited from the base fixture, which is constructed
    // before this member.
    Scene& scene = engine.GetScene();
};

} // namespace

// Declared after the types: how a library adds a field kind of its own.
template <>
struct Platform::FieldCodec<TestDictionary> {
    // Reads both arrays into locals and moves them into value once they have passed the checks, so
    // a failed read leaves the dictionary untouched. The specialisation stands outside the unnamed
    // namespace because C++ requires it in a namespace that encloses Platform's template.
    static bool Read(const nlohmann::json& in, TestDictionary& value, ReadContext& ctx) {
        if (!in.is_object()) return ctx.Expected("an object {\"keys\": [...], \"values\": [...]}", in);
        std::vector<std::string> keys;
        std::vector<int> values;
        {
            // The segment adds "keys" to the field path in error messages for as long as it lives.
            // The inner block ends it before "values" begins; otherwise an error in the second
            // array would be reported under "keys" as well.
            auto segment = ctx.Key("keys");
            // A missing key counts as an empty array, so {} reads as an empty dictionary. Leaving
            // out just one of the two fails at the length check if the other has entries.
            if (!ctx.Read(in.value("keys", nlohmann::json::array()), keys)) return false;
        }
        // Stays alive to the end of the function, so the length mismatch below is reported at
        // "items.values", as the Bad/InventoryLengths row expects.
        auto segment = ctx.Key("values");
        if (!ctx.Read(in.value("values", nlohmann::json::array()), values)) return false;
        if (keys.size() != values.size()) return ctx.Fail("expected as many values as keys");
        value.storedKeys = std::move(keys);
        value.storedValues = std::move(values);
        // Folds the arrays into the live map at once, so a component has a usable dictionary as
        // soon as its field is read.
        value.OnAfterDeserialize();
        return true;
    }
    // Filling the stored arrays changes the dictionary, and value is const, so the work is done on
    // a copy. The saved component therefore keeps its stored arrays empty.
    static bool Write(const TestDictionary& value, nlohmann::json& out, WriteContext& ctx) {
        TestDictionary copy = value;
        copy.OnBeforeSerialize();
        nlohmann::json keys, values;
        if (!ctx.Write(*copy.storedKeys, keys) || !ctx.Write(*copy.storedValues, values)) return false;
        // nlohmann::json turns a braced list of pairs that start with a string into an object, so
        // this gives {"keys": ..., "values": ...} and not nested arrays.
        out = {{"keys", keys}, {"values", values}};
        return true;
    }
};

// Builds a small tree, saves it, loads it into the same scene beside the original, and compares
// the two. Because both trees exist at once, a reference that wrongly led back to the old objects
// would show up as a different pointer.
TEST_F(ResourcesTest, SavedObjectsLoadBackWithHierarchyTransformsFieldsAndReferencesToTheNewObjects) {
    TempRoot tmp;
    Resources::SetRoot(tmp.dir);
    // The font and template fields set below name resources, and loading refuses a path whose file
    // is missing. Both files must therefore exist under the temporary root before the load.
    WriteText(tmp.dir / "Fonts/Title.ttf", "font");
    fs::create_directories(tmp.dir / "Templates");
    fs::copy_file(kData / "Templates/Barrel.json", tmp.dir / "Templates/Barrel.json");

    // Level is the single root and Player its first child, which makes Player number 2 in the
    // file. The expected "ref": 2 further down depends on this order.
    GameObject* level = scene.CreateGameObject("Level");
    GameObject* player = scene.CreateGameObject("Player", &level->GetTransform());
    player->SetTag("Player");
    player->SetLayer(3);
    player->GetTransform().SetLocalPosition({1, 2.5f, -3});
    player->GetTransform().SetLocalEulerAngles({0, 90, 0});
    player->GetTransform().SetLocalScale({2, 2, 2});
    auto* runner = player->AddComponent<Runner>();
    runner->speed = 7.25f;
    runner->laps = 4;
    GameObject* enemy = scene.CreateGameObject("Enemy A", &level->GetTransform());
    GameObject* gun = scene.CreateGameObject("Gun", &enemy->GetTransform());
    // Switched off to show that the object's own active flag is saved and that references to it
    // and to its components still resolve.
    gun->SetActive(false);
    auto* weapon = gun->AddComponent<Weapon>();
    weapon->rate = 0.1f;
    weapon->tint = Color(1, 0.5f, 0.25f, 1);
    weapon->muzzle = {{0, 0, 1}, {0, 0.5f, 1}};
    auto* e = enemy->AddComponent<EnemyBehaviour>();
    e->_hp = 7;
    e->_mood = Mood::Angry;
    e->_stats.hp = 12;
    e->_target = player;
    e->_weapon = weapon;
    e->SetEnabled(false);

    auto* all = level->AddComponent<AllKinds>();
    all->flag = true;
    all->count = -42;
    // 2 to the power of 40 is 1099511627776, which does not fit in 32 bits; a codec that passed
    // through int would lose it.
    all->big = int64_t{1} << 40;
    // Above 127, so treating the byte as signed would turn it into -56.
    all->small = 200;
    all->ratio = 0.75f;
    // A double that float cannot hold: passing through float would give about 0.10000000149 and
    // fail the exact comparison.
    all->precise = 0.1;
    // Quotes and a line break must be escaped in JSON, and the accented letter checks text beyond
    // ASCII.
    all->label = "line \"one\"\nline two, \u00fcber";
    all->mood = Mood::Angry;
    all->v2 = {1.5f, -2};
    all->v3 = {0, 0, 0};
    all->v4 = {1, 2, 3, 4};
    all->cell = {3, -4};
    all->turn = QuaternionFromEuler({10, 20, 30});
    // Hex notation stores whole 255ths. The channels of tint are exactly 51, 102 and 153 of them,
    // so hex can hold it. The alpha of soft is 0.5, or 127.5 of 255, which needs the number list.
    // Both have to come back exactly equal.
    all->tint = Color(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1);
    all->soft = Color(0.2f, 0.4f, 0.6f, 0.5f);
    all->numbers = {1, 2, 3};
    all->switches = {true, false, true};
    Stats wave;
    wave.hp = 1;
    // The second entry equals the default record. Leaving out default values must not drop the
    // entry itself, or the list would come back with one item.
    all->waves = {wave, FieldCodec<Stats>::Default()};
    // The null at the end must keep its place, so the loaded list is expected to have three
    // entries and not two.
    all->chain = {player, enemy, nullptr};
    all->target = enemy;
    // Transform is not among a file's listed components, yet a reference can point to it.
    all->anchor = &gun->GetTransform();
    all->mover = runner; // a reference to a base class, filled by a derived component
    all->gun = weapon;
    all->font = {"Fonts/Title.ttf"};
    all->spawn = {"Templates/Barrel"};
    all->stats.tags = {"boss"};

    // The objects referenced above lie under level, as saving refuses references to objects
    // outside the saved set. Save takes a resource path without extension, while Serialize takes
    // the file name with ".json" and uses it in messages.
    auto saved = Resources::Save({level}, "Scenes/RoundTrip");
    ASSERT_TRUE(saved) << saved.Error().ToString();
    const std::string text = ReadText(tmp.dir / "Scenes/RoundTrip.json");
    EXPECT_THAT(text, Not(HasSubstr("\"_speed\""))) << "a field equal to its default is left out";
    // The float is written in its shortest form. Widened to double first, 0.1f would print as
    // 0.10000000149011612.
    EXPECT_THAT(text, HasSubstr("\"rate\": 0.1,\n"));
    EXPECT_THAT(text, HasSubstr("\"position\": [1, 2.5, -3]"));
    // The reference names Runner, the component's real type, although the field is declared as
    // Ref<Behaviour>.
    EXPECT_THAT(text, HasSubstr("\"mover\": {\"component\": \"Runner\", \"ref\": 2},\n"));

    auto asset = Resources::Load("Scenes/RoundTrip");
    ASSERT_TRUE(asset) << asset.Error().ToString();
    auto made = Resources::Instantiate(asset.Value());
    ASSERT_TRUE(made) << made.Error().ToString();
    GameObject* level2 = made.Value();
    ASSERT_NE(level2, level);

    Transform& root = level2->GetTransform();
    // An ASSERT, because GetChild(0) and GetChild(1) below need both children. Their order must
    // match the order of creation.
    ASSERT_EQ(root.ChildCount(), 2u);
    EXPECT_EQ(root.GetChild(0)->GetGameObject().Name(), "Player");
    EXPECT_EQ(root.GetChild(1)->GetGameObject().Name(), "Enemy A");
    Transform* player2 = root.Find("Player");
    Transform* enemy2 = root.Find("Enemy A");
    Transform* gun2 = root.Find("Enemy A/Gun");
    // Stops the test before a null Transform is dereferenced. Find takes a path of names separated
    // by slashes, starting below the root.
    ASSERT_TRUE(player2 && enemy2 && gun2);
    EXPECT_EQ(player2->GetGameObject().Tag(), "Player");
    EXPECT_EQ(player2->GetGameObject().Layer(), 3);
    ExpectNear(player2->LocalPosition(), {1, 2.5f, -3});
    ExpectSameRotation(player2->LocalRotation(), QuaternionFromEuler({0, 90, 0}));
    ExpectNear(player2->LocalScale(), {2, 2, 2});
    EXPECT_FALSE(gun2->GetGameObject().ActiveSelf());

    auto* runner2 = player2->GetGameObject().GetComponent<Runner>();
    ASSERT_NE(runner2, nullptr);
    EXPECT_EQ(runner2->speed, 7.25f);
    EXPECT_EQ(runner2->laps, 4);
    auto* weapon2 = gun2->GetGameObject().GetComponent<Weapon>();
    ASSERT_NE(weapon2, nullptr);
    EXPECT_EQ(weapon2->rate, 0.1f);
    EXPECT_EQ(weapon2->tint, Color(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(weapon2->muzzle, (std::vector<glm::vec3>{{0, 0, 1}, {0, 0.5f, 1}}));
    auto* e2 = enemy2->GetGameObject().GetComponent<EnemyBehaviour>();
    ASSERT_NE(e2, nullptr);
    EXPECT_FALSE(e2->Enabled());
    EXPECT_EQ(e2->_hp, 7);
    EXPECT_EQ(e2->_speed, 1.5f);
    EXPECT_EQ(e2->_mood, Mood::Angry);
    EXPECT_EQ(e2->_stats.hp, 12);
    EXPECT_EQ(e2->_stats.armor, 0.5f);
    EXPECT_EQ(e2->_target.Get(), &player2->GetGameObject()); // the new player, not the old one
    EXPECT_EQ(e2->_weapon.Get(), weapon2);

    auto* all2 = level2->GetComponent<AllKinds>();
    ASSERT_NE(all2, nullptr);
    EXPECT_TRUE(all2->flag);
    EXPECT_EQ(all2->count, -42);
    EXPECT_EQ(all2->big, int64_t{1} << 40);
    EXPECT_EQ(all2->small, 200);
    EXPECT_EQ(all2->ratio, 0.75f);
    EXPECT_EQ(all2->precise, 0.1);
    EXPECT_EQ(all2->label, all->label);
    EXPECT_EQ(all2->mood, Mood::Angry);
    EXPECT_EQ(all2->v2, glm::vec2(1.5f, -2));
    EXPECT_EQ(all2->v3, glm::vec3(0)); // differs from its default (1, 1, 1), so it was written
    EXPECT_EQ(all2->v4, glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(all2->cell, glm::ivec2(3, -4));
    ExpectSameRotation(all2->turn, all->turn);
    EXPECT_EQ(all2->tint, all->tint);
    EXPECT_EQ(all2->soft, all->soft);
    EXPECT_EQ(all2->numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(all2->switches, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(all2->waves, all->waves);
    ASSERT_EQ(all2->chain.size(), 3u);
    EXPECT_EQ(all2->chain[0].Get(), &player2->GetGameObject());
    EXPECT_EQ(all2->chain[1].Get(), &enemy2->GetGameObject());
    EXPECT_EQ(all2->chain[2].Get(), nullptr);
    EXPECT_EQ(all2->target.Get(), &enemy2->GetGameObject());
    EXPECT_EQ(all2->anchor.Get(), gun2);
    EXPECT_EQ(all2->mover.Get(), runner2);
    EXPECT_EQ(all2->gun.Get(), weapon2);
    EXPECT_EQ(all2->font.path, "Fonts/Title.ttf");
    EXPECT_EQ(all2->spawn.path, "Templates/Barrel");
    EXPECT_EQ(all2->stats.tags, std::vector<std::string>{"boss"});

    // Saving the copy gives the same text: nothing was lost or altered on the way.
    auto again = Resources::Serialize({level2}, "Scenes/RoundTrip.json");
    // Equal text also means that the copy's objects were numbered and ordered as the originals
    // were.
    ASSERT_TRUE(again) << again.Error().ToString();
    EXPECT_EQ(again.Value(), text);
}

// Checks defaults in both directions: a key absent from the file leaves the member's initial
// value, and a member that still has that value produces no key.
TEST_F(ResourcesTest, MemberDefaultsFillWhatAFileLeavesOutAndFreshComponentsSaveNoField) {
    auto made = Resources::LoadSceneFile("Scenes/Defaults");
    ASSERT_TRUE(made) << made.Error().ToString();
    ASSERT_EQ(made.Value().size(), 1u);
    auto* e = made.Value()[0]->GetComponent<EnemyBehaviour>();
    ASSERT_NE(e, nullptr);
    // Comes from the file, as the member starts at 3. The checks that follow see the members' own
    // start values.
    EXPECT_EQ(e->_hp, 9);
    EXPECT_EQ(e->_speed, 1.5f);
    EXPECT_EQ(e->_mood, Mood::Calm);
    EXPECT_EQ(e->_stats, FieldCodec<Stats>::Default());
    EXPECT_EQ(e->_stats.hp, 10);
    EXPECT_EQ(e->_target, nullptr);
    EXPECT_TRUE(e->_icon.Empty());
    EXPECT_TRUE(e->_drop.Empty());

    // Saving fresh components writes no field: a default is the member of a fresh object.
    GameObject* go = scene.CreateGameObject("Coded");
    go->AddComponent<EnemyBehaviour>();
    go->AddComponent<Weapon>();
    go->AddComponent<Runner>();
    go->AddComponent<Sprinter>();
    go->AddComponent<AllKinds>();
    auto saved = Resources::Serialize({go}, "Scenes/Fresh.json");
    ASSERT_TRUE(saved) << saved.Error().ToString();
    const auto file = nlohmann::json::parse(saved.Value());
    // A component without changed fields still gets its entry, since its presence has to be saved.
    // Leaving out "fields" or writing it empty are both accepted below.
    ASSERT_EQ(file["objects"][0]["components"].size(), 5u);
    for (const auto& component : file["objects"][0]["components"])
        EXPECT_TRUE(!component.contains("fields") || component["fields"].empty()) << component.dump();
}

// Checks that a default belongs to the concrete type and not to the class that declares the field.
TEST_F(ResourcesTest, AnInheritedFieldDefaultsToTheDerivedTypesOwnStart) {
    // Sprinter's constructor speeds up what Behaviour starts at 2.
    const FieldInfo* speed = FieldsOf<Sprinter>().Find("speed");
    ASSERT_NE(speed, nullptr);
    Sprinter fresh, changed;
    changed.speed = 2.0f;
    Detail::DefaultWriteContext ctx; // these fields reference no object
    // fresh has speed 6, Sprinter's start, so nothing is written. changed has 2, which is
    // Behaviour's start but not Sprinter's, so it must be written. Comparing with the base class's
    // default would give the opposite result for both.
    for (const auto& [owner, differs] : {std::pair{&fresh, false}, std::pair{&changed, true}}) {
        nlohmann::json out;
        bool written = false;
        ASSERT_TRUE(speed->Write(owner, nullptr, out, written, ctx));
        EXPECT_EQ(written, differs) << out.dump();
    }
    // A file naming no field leaves it at the derived start; Behaviour's own list keeps 2.
    TempRoot tmp;
    Resources::SetRoot(tmp.dir);
    WriteText(tmp.dir / "Scenes/Bare.json", R"({"objects": [{"id": 1, "name": "S", "components": [{"type": "Sprinter"}]}]})");
    auto made = Resources::LoadSceneFile("Scenes/Bare");
    ASSERT_TRUE(made) << made.Error().ToString();
    EXPECT_EQ(made.Value()[0]->GetComponent<Sprinter>()->speed, 6.0f);
    Behaviour plain;
    nlohmann::json out;
    // Starts as true so that the false expected below has to come from Write.
    bool written = true;
    ASSERT_TRUE(FieldsOf<Behaviour>().Find("speed")->Write(&plain, nullptr, out, written, ctx));
    EXPECT_FALSE(written);
}

// The scene holds two instances of a turret template, which itself contains an instance of the
// barrel template. Overrides apply from the inside out: barrel values first, then the turret's
// changes, then the scene's.
TEST_F(ResourcesTest, TemplateInstancesNestTwoDeepAndApplyOverridesInOrder) {
    auto made = Resources::LoadSceneFile("Scenes/Fort");
    ASSERT_TRUE(made) << made.Error().ToString();
    ASSERT_EQ(made.Value().size(), 1u);
    // One fort plus two turrets of turret, barrel, muzzle and sight: 1 + 2 * 4 = 9. The count
    // covers objects that come from templates.
    EXPECT_EQ(Resources::Load("Scenes/Fort").Value()->ObjectCount(), 9u); // the fort and two turrets of four
    Transform& fort = made.Value()[0]->GetTransform();
    Transform* left = fort.Find("Left Turret");
    Transform* right = fort.Find("Right Turret");
    ASSERT_TRUE(left && right);
    ExpectNear(left->LocalPosition(), {-5, 0, 0});
    ExpectSameRotation(right->LocalRotation(), QuaternionFromEuler({0, 90, 0}));

    // Left: the scene's overrides on top of the turret's own.
    auto* leftEnemy = left->GetGameObject().GetComponent<EnemyBehaviour>();
    ASSERT_NE(leftEnemy, nullptr);
    EXPECT_EQ(leftEnemy->_hp, 20);
    EXPECT_EQ(leftEnemy->_stats.hp, 99);
    EXPECT_EQ(leftEnemy->_stats.armor, 2.0f) << "a partial record override keeps the template's other values";
    // An override in the scene may point from one instance to another; here the left turret
    // targets the right one.
    EXPECT_EQ(leftEnemy->_target.Get(), &right->GetGameObject());
    Transform* leftBarrel = left->Find("Barrel");
    ASSERT_NE(leftBarrel, nullptr);
    ExpectNear(leftBarrel->LocalPosition(), {0, 0, 1});
    auto* leftWeapon = leftBarrel->GetGameObject().GetComponent<Weapon>();
    EXPECT_EQ(leftEnemy->_weapon.Get(), leftWeapon);
    EXPECT_EQ(leftWeapon->rate, 4.0f);               // the turret's override of the barrel
    EXPECT_EQ(leftWeapon->tint, Color(0, 1, 0, 1));  // the scene's, by name path
    EXPECT_NE(left->Find("Barrel/Left Muzzle/Sight"), nullptr); // renamed by id path [2, 2]

    // Right: the turret as it is, switched off.
    auto* rightEnemy = right->GetGameObject().GetComponent<EnemyBehaviour>();
    Transform* rightSight = right->Find("Barrel/Muzzle/Sight");
    ASSERT_TRUE(rightEnemy && rightSight);
    EXPECT_EQ(rightEnemy->_target.Get(), &rightSight->GetGameObject()) << "template references stay inside their instance";
    // The left turret's override to 99 must not leak into the template that both turrets share, so
    // the right one keeps 10.
    EXPECT_EQ(rightEnemy->_stats.hp, 10);
    auto* rightWeapon = right->Find("Barrel")->GetGameObject().GetComponent<Weapon>();
    // The barrel file itself has rate 2; the turret's override makes it 4 in both instances, while
    // the red tint shows that the scene's green stayed with the left one.
    EXPECT_EQ(rightWeapon->rate, 4.0f);
    EXPECT_EQ(rightWeapon->tint, Color(1, 0, 0, 1));
    EXPECT_FALSE(right->GetGameObject().ActiveInHierarchy());
    // Objects created in an inactive tree are not awoken, though their fields and references are
    // already set.
    EXPECT_FALSE(rightEnemy->HasAwoken());
    EXPECT_TRUE(leftEnemy->HasAwoken());
}

// In this file the enemy comes before the player it refers to. The whole tree must be built and
// linked before Awake runs, or the first object would wake with an empty target.
TEST_F(ResourcesTest, AwakeOfALoadedTreeSeesEveryReferenceSetAndEachCopyPointsIntoItself) {
    auto first = Resources::LoadSceneFile("Scenes/ForwardRefs");
    ASSERT_TRUE(first) << first.Error().ToString();
    // Compares the whole list, so it also proves that a single Awake has run so far. It must come
    // before the second load, which adds a line of its own.
    EXPECT_EQ(g_awake, std::vector<std::string>{"Enemy target=Player weapon=Gun hp=3"});
    ASSERT_EQ(first.Value().size(), 2u);
    EXPECT_EQ(first.Value()[0]->Name(), "Enemy");
    EXPECT_EQ(first.Value()[1]->Name(), "Player");

    auto second = Resources::LoadSceneFile("Scenes/ForwardRefs");
    ASSERT_TRUE(second);
    auto* e1 = first.Value()[0]->GetComponent<EnemyBehaviour>();
    auto* e2 = second.Value()[0]->GetComponent<EnemyBehaviour>();
    EXPECT_EQ(e1->_target.Get(), first.Value()[1]);
    // Both loads use the same file, so this shows that references are resolved anew for each copy
    // and not stored in the shared asset.
    EXPECT_EQ(e2->_target.Get(), second.Value()[1]);
    EXPECT_EQ(e2->_weapon.Get(), second.Value()[0]->GetTransform().Find("Gun")->GetGameObject().GetComponent<Weapon>());
}

// The typed calls add a check that the root object carries the requested component, or one derived
// from it.
TEST_F(ResourcesTest, LoadTemplateAndTypedInstantiateRequireTheRootComponent) {
    auto barrel = Resources::LoadTemplate<Weapon>("Templates/Barrel");
    ASSERT_TRUE(barrel) << barrel.Error().ToString();
    EXPECT_EQ(barrel.Value()->RootName(0), "Barrel");

    EngineLog::Capture log;
    auto wrong = Resources::LoadTemplate<EnemyBehaviour>("Templates/Barrel");
    EXPECT_FALSE(wrong);
    // A failed result can still be asked for its value, and gives null.
    EXPECT_EQ(wrong.Value(), nullptr);
    EXPECT_EQ(wrong.Error().ToString(),
              "Templates/Barrel.json: object \"Barrel\": the root object carries no component \"EnemyBehaviour\"");
    EXPECT_TRUE(log.Contains(LogChannel::Error, wrong.Error().ToString()));
    // A base class matches a derived root component.
    EXPECT_TRUE(Resources::LoadTemplate<Component>("Templates/Barrel"));

    GameObject* holder = scene.CreateGameObject("Holder");
    auto weapon = Resources::Instantiate<Weapon>(barrel.Value(), &holder->GetTransform());
    ASSERT_TRUE(weapon) << weapon.Error().ToString();
    // The barrel template's own value. Weapon starts at 1, so this shows that the template's
    // fields were applied.
    EXPECT_EQ(weapon.Value()->rate, 2.0f);
    EXPECT_EQ(weapon.Value()->GetTransform().Parent(), &holder->GetTransform());

    auto none = Resources::Instantiate<EnemyBehaviour>(barrel.Value());
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Value(), nullptr);
    // Counting after a step also covers a destruction put off until the frame is processed. The
    // one Weapon left is the copy placed under Holder.
    engine.Step(1 / 60.f);
    EXPECT_EQ(scene.FindObjectsOfType<Weapon>(true).size(), 1u) << "the copy without the component is destroyed";

    auto two = Resources::Load("Templates/TwoRoots");
    ASSERT_TRUE(two);
    auto one = Resources::Instantiate(two.Value());
    EXPECT_FALSE(one);
    EXPECT_THAT(one.Error().message, HasSubstr("exactly one root object; this file has 2"));
    // The same asset works here, because InstantiateAll accepts several roots and returns them as
    // a list.
    auto all = Resources::InstantiateAll(two.Value());
    ASSERT_TRUE(all);
    EXPECT_EQ(all.Value().size(), 2u);
    // An empty asset pointer gives a failed result instead of a crash.
    EXPECT_FALSE(Resources::Instantiate(SceneAssetPtr()));
}

// One broken file and the error it must produce. path is what gets loaded and file is what the
// error blames; they differ when the fault sits in a template, as with Bad/UsesBrokenTemplate and
// Bad/BrokenTemplate.json. Empty strings mean that the error names nothing for that part.
struct BadCase {
    const char* path;
    const char* file;
    const char* object;
    // Optional because some errors come before an id is known: in Bad/MissingId the object's name
    // is reported but no id.
    std::optional<int64_t> id;
    const char* component;
    const char* field;
    const char* message; // the start of the message
};

// Runs each broken file through Validate and then Load, which must agree on the error. A new case
// needs a data file and a row in the table.
TEST_F(ResourcesTest, MalformedFilesFailWithTheFileObjectComponentAndFieldNamed) {
    const std::optional<int64_t> none;
    // The field column is a full path into the value, such as "muzzle[0]" for the first list entry
    // or "_stats.hp" inside a record. Cycle/A is blamed on Cycle/B.json, because the template
    // reference in B closes the loop.
    const BadCase cases[] = {
        {"Bad/Nothing", "Bad/Nothing.json", "", none, "", "", "no such file"},
        {"Bad/Syntax", "Bad/Syntax.json", "", none, "", "", "invalid JSON at line 3, column 33: syntax error"},
        {"Bad/DuplicateKey", "Bad/DuplicateKey.json", "", none, "", "", "duplicate key \"name\" at /objects/0"},
        {"Bad/DeepNesting", "Bad/DeepNesting.json", "", none, "", "", "nesting deeper than 128 levels"},
        {"Bad/NotAnObject", "Bad/NotAnObject.json", "", none, "", "", "expected an object {\"objects\": [...]}, got an array of 2 items"},
        {"Bad/ObjectsNotArray", "Bad/ObjectsNotArray.json", "", none, "", "objects", "expected an array, got an object"},
        {"Bad/UnknownTopKey", "Bad/UnknownTopKey.json", "", none, "", "things", "unknown key"},
        {"Bad/MissingId", "Bad/MissingId.json", "Enemy A", none, "", "id", "missing: every object needs an integer id"},
        {"Bad/MissingName", "Bad/MissingName.json", "", 7, "", "name", "missing: every object needs a name"},
        {"Bad/DuplicateId", "Bad/DuplicateId.json", "Enemy B", 7, "", "id", "id 7 is already used by object \"Enemy A\""},
        {"Bad/UnknownKey", "Bad/UnknownKey.json", "Enemy A", 7, "", "compnents", "unknown key (known: \"active\", \"components\""},
        {"Bad/UnknownParent", "Bad/UnknownParent.json", "Enemy A", 7, "", "parent", "no object with id 9 in this file"},
        {"Bad/ParentCycle", "Bad/ParentCycle.json", "Enemy A", 7, "", "parent", "parent cycle: 7 \u2192 8 \u2192 7"},
        {"Bad/ParentPathNotInstance", "Bad/ParentPathNotInstance.json", "Enemy A", 7, "", "parent",
         "object 8 is not an instance of a template; [8, 1] names an object inside one"},
        {"Bad/Layer", "Bad/Layer.json", "Enemy A", 7, "", "layer", "expected an integer from 0 to 31, got 40"},
        {"Bad/Transform", "Bad/Transform.json", "Enemy A", 7, "", "transform.position[1]", "expected a number, got \"up\""},
        {"Bad/TransformKey", "Bad/TransformKey.json", "Enemy A", 7, "", "transform.pos", "unknown key (known: \"position\""},
        {"Bad/UnknownComponent", "Bad/UnknownComponent.json", "Enemy A", 7, "EnemyBehavior", "", "unknown component type"},
        {"Bad/TransformComponent", "Bad/TransformComponent.json", "Enemy A", 7, "Transform", "",
         "the transform is given by the object's \"transform\" key"},
        {"Bad/DuplicateComponent", "Bad/DuplicateComponent.json", "Enemy A", 7, "Weapon", "",
         "the object already has a component of this type"},
        {"Bad/UnknownField", "Bad/UnknownField.json", "Enemy A", 7, "EnemyBehaviour", "_hpp",
         "unknown field (fields of \"EnemyBehaviour\": \"_hp\", \"_speed\""},
        {"Bad/WrongType", "Bad/WrongType.json", "Enemy A", 7, "EnemyBehaviour", "_hp", "expected an integer, got \"ten\""},
        {"Bad/NotAnInteger", "Bad/NotAnInteger.json", "Enemy A", 7, "EnemyBehaviour", "_hp", "expected an integer, got 2.5"},
        {"Bad/IntOutOfRange", "Bad/IntOutOfRange.json", "Enemy A", 7, "EnemyBehaviour", "_hp",
         "expected an integer from -2147483648 to 2147483647, got 3000000000"},
        {"Bad/FloatRange", "Bad/FloatRange.json", "Enemy A", 7, "Weapon", "rate", "number 1e+300 is out of range"},
        {"Bad/WrongEnum", "Bad/WrongEnum.json", "Enemy A", 7, "EnemyBehaviour", "_mood",
         "expected one of \"Calm\", \"Angry\", got \"Grumpy\""},
        {"Bad/VectorLength", "Bad/VectorLength.json", "Enemy A", 7, "Weapon", "muzzle[0]",
         "expected an array of 3 numbers, got an array of 2 items"},
        {"Bad/Colour", "Bad/Colour.json", "Enemy A", 7, "Weapon", "tint",
         "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a], got \"#GG0000\""},
        {"Bad/RecordField", "Bad/RecordField.json", "Enemy A", 7, "EnemyBehaviour", "_stats.hp", "expected an integer, got true"},
        {"Bad/RecordUnknown", "Bad/RecordUnknown.json", "Enemy A", 7, "EnemyBehaviour", "_stats.mana",
         "unknown field (known: \"hp\", \"armor\", \"tags\")"},
        {"Bad/InventoryLengths", "Bad/InventoryLengths.json", "Bag", 1, "Inventory", "items.values",
         "expected as many values as keys"},
        {"Bad/DanglingId", "Bad/DanglingId.json", "Enemy A", 7, "EnemyBehaviour", "_target", "no object with id 42 in this file"},
        {"Bad/DanglingComponent", "Bad/DanglingComponent.json", "Enemy A", 7, "EnemyBehaviour", "_weapon",
         "object \"Player\" (id 8) has no component of type \"Weapon\""},
        {"Bad/DanglingNamedComponent", "Bad/DanglingNamedComponent.json", "Enemy A", 7, "EnemyBehaviour", "_weapon",
         "object \"Player\" (id 8) has no component \"Weapon\""},
        {"Bad/WrongComponentKind", "Bad/WrongComponentKind.json", "Enemy A", 7, "EnemyBehaviour", "_weapon",
         "component \"EnemyBehaviour\" is not a \"Weapon\""},
        {"Bad/RefPathNotInstance", "Bad/RefPathNotInstance.json", "Enemy A", 7, "EnemyBehaviour", "_target",
         "object 8 is not an instance of a template"},
        {"Bad/RefUnknownKey", "Bad/RefUnknownKey.json", "Enemy A", 7, "EnemyBehaviour", "_target.id", "unknown key in a reference"},
        {"Bad/ObjectRefNamesComponent", "Bad/ObjectRefNamesComponent.json", "Enemy A", 7, "EnemyBehaviour", "_target",
         "a reference to a game object names no component"},
        {"Bad/MissingResource", "Bad/MissingResource.json", "Enemy A", 7, "EnemyBehaviour", "_icon",
         "missing resource \"Icons/None\""},
        {"Bad/EscapingResource", "Bad/EscapingResource.json", "Enemy A", 7, "EnemyBehaviour", "_icon",
         "resource path \"../secret\": \"..\" is not allowed"},
        {"Bad/MissingTemplate", "Bad/MissingTemplate.json", "Enemy A", 7, "", "template",
         "missing resource \"Templates/Nope\" (no file Templates/Nope.json)"},
        {"Bad/UsesBrokenTemplate", "Bad/BrokenTemplate.json", "Enemy A", 7, "EnemyBehaviour", "_hp",
         "expected an integer, got \"ten\""},
        {"Bad/TemplateTwoRoots", "Bad/TemplateTwoRoots.json", "Enemy A", 7, "", "template",
         "template \"Templates/TwoRoots\" has 2 root objects; a template has exactly one"},
        {"Bad/InstanceComponents", "Bad/InstanceComponents.json", "Enemy A", 7, "", "components",
         "an instance of a template changes its components through \"overrides\""},
        {"Bad/OverrideTarget", "Bad/OverrideTarget.json", "Enemy A", 7, "", "overrides[0].target",
         "template \"Templates/Barrel\" has no object at \"Nope\""},
        {"Bad/OverrideTargetId", "Bad/OverrideTargetId.json", "Enemy A", 7, "", "overrides[0].target",
         "no object with id 5 in template \"Templates/Barrel\""},
        {"Bad/OverrideComponent", "Bad/OverrideComponent.json", "Enemy A", 7, "Weapon", "",
         "the template object has no component of this type (override of template object 2)"},
        {"Bad/OverrideField", "Bad/OverrideField.json", "Enemy A", 7, "Weapon", "rate",
         "expected a number, got \"fast\" (override of template object 1)"},
        {"Cycle/A", "Cycle/B.json", "Loop", 4, "", "template", "template cycle: Cycle/A \u2192 Cycle/B \u2192 Cycle/A"},
        {"Cycle/Self", "Cycle/Self.json", "Self", 1, "", "template", "template cycle: Cycle/Self \u2192 Cycle/Self"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.path);
        auto checked = Resources::Validate(c.path);
        ASSERT_FALSE(checked);
        const ContentError& e = checked.Error();
        EXPECT_EQ(e.file, c.file);
        EXPECT_EQ(e.object, c.object);
        EXPECT_EQ(e.objectId, c.id);
        EXPECT_EQ(e.component, c.component);
        EXPECT_EQ(e.field, c.field);
        // Only the start is compared, so rows may stop before long lists of known keys or fields.
        EXPECT_THAT(e.message, ::testing::StartsWith(c.message));

        // Created after Validate and anew for each case, so the message it must contain comes from
        // this Load.
        EngineLog::Capture log;
        auto loaded = Resources::Load(c.path);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(loaded.Value(), nullptr);
        EXPECT_EQ(loaded.Error().ToString(), e.ToString());
        EXPECT_TRUE(log.Contains(LogChannel::Error, e.ToString()));
    }
    // Spells out one complete message, to pin the order of its parts: file, object with id,
    // component, field, reason.
    EXPECT_EQ(Resources::Validate("Bad/WrongType").Error().ToString(),
              "Bad/WrongType.json: object \"Enemy A\" (id 7): component \"EnemyBehaviour\": field \"_hp\": "
              "expected an integer, got \"ten\"");
    EXPECT_EQ(scene.ObjectCount(), 0u) << "checking builds nothing";
}

// Path rules are checked on the text of the path, so Load, Exists and Validate all refuse these
// whatever lies on disk.
TEST_F(ResourcesTest, ResourcePathsCannotLeaveTheAssetsFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty resource path"},
        {"../Levels/Level_1", "\"..\" is not allowed"},
        {"Levels/../../etc/passwd", "\"..\" is not allowed"},
        {"/etc/passwd", "must be relative to the assets folder"},
        {"Levels\\Level_1", "not backslashes"},
        {"Levels//Level_1", "empty folder name"},
        {"Levels/./Level_1", "\".\" is not allowed"},
        {"Levels/", "empty folder name"},
        {"Templates/Barrel.json", "leave out the \".json\" extension"},
    };
    EngineLog::Capture log;
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        auto loaded = Resources::Load(path);
        ASSERT_FALSE(loaded);
        EXPECT_THAT(loaded.Error().message, HasSubstr(message));
        EXPECT_FALSE(Resources::Exists(path));
        EXPECT_FALSE(Resources::Validate(path));
    }
    // A JSON resource is named without its extension, while other kinds keep theirs; "Fonts/Title"
    // therefore finds nothing although Title.ttf is there.
    EXPECT_TRUE(Resources::Exists("Templates/Barrel"));
    EXPECT_TRUE(Resources::Exists("Fonts/Title.ttf")); // a resource that keeps its own extension
    EXPECT_FALSE(Resources::Exists("Fonts/Title"));
}

TEST_F(ResourcesTest, OversizedAndUnreadableFilesAreRefused) {
    TempRoot tmp;
    Resources::SetRoot(tmp.dir);
    {
        // Valid JSON at first, and the stream closes before the file is resized, so the size is
        // what the refusal is about.
        std::ofstream(tmp.dir / "Big.json") << "{}";
    }
    // 17 * 1024 * 1024 = 17825792 bytes, just over the limit of 16 MiB (16777216). The expected
    // message repeats the number.
    fs::resize_file(tmp.dir / "Big.json", 17u * 1024u * 1024u); // sparse: costs no disk
    // A folder whose name looks like a JSON file: the path exists but cannot be read as one.
    fs::create_directories(tmp.dir / "Folder.json");

    auto big = Resources::Validate("Big");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.Error().ToString(), "Big.json: the file has 17825792 bytes; files over 16 MiB are refused");
    auto folder = Resources::Validate("Folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.Error().ToString(), "Folder.json: cannot read the file: it is not a regular file");

    // An empty root means that no assets folder is set. The next SetUp puts the normal one back.
    Resources::SetRoot({});
    auto unrooted = Resources::Validate("Templates/Barrel");
    ASSERT_FALSE(unrooted);
    EXPECT_THAT(unrooted.Error().message, HasSubstr("no assets folder is set"));
}

// Follows one file through several rewrites to show when a parsed asset is reused and when the
// disk is read again.
TEST_F(ResourcesTest, LoadCachesWhileValidateReadsAfreshAndSaveForgetsTheCache) {
    TempRoot tmp;
    Resources::SetRoot(tmp.dir);
    const fs::path file = tmp.dir / "Levels/Level_1.json";
    WriteText(file, R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "EnemyBehaviour", "fields": {"_hp": 1}}]}]})");
    auto first = Resources::Load("Levels/Level_1");
    ASSERT_TRUE(first) << first.Error().ToString();
    // Breaks the file behind the cache: _hp becomes a string. From here on, a successful Load must
    // have come from the cache.
    WriteText(file, R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "EnemyBehaviour", "fields": {"_hp": "x"}}]}]})");
    auto second = Resources::Load("Levels/Level_1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second.Value(), first.Value()) << "parsed once";
    // Reads the disk and so finds the broken field that the cached Load above did not notice.
    auto fresh = Resources::Validate("Levels/Level_1");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.Error().field, "_hp");
    EXPECT_TRUE(Resources::Load("Levels/Level_1")) << "validating does not touch the cache";
    Resources::SetRoot(tmp.dir);
    EXPECT_EQ(Resources::Load("Levels/Level_1").Value(), first.Value()) << "the same folder again keeps the cache";
    // Going to another folder and back drops the cache, so the next Load meets the broken file and
    // fails.
    Resources::SetRoot(kData);
    Resources::SetRoot(tmp.dir);
    EXPECT_FALSE(Resources::Load("Levels/Level_1")) << "another folder forgets it";

    GameObject* go = scene.CreateGameObject("B");
    // Overwrites the broken file with a valid one, so the next Load must read the new content,
    // whose root is "B".
    ASSERT_TRUE(Resources::Save({go}, "Levels/Level_1"));
    auto reloaded = Resources::Load("Levels/Level_1");
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded.Value(), first.Value());
    EXPECT_EQ(reloaded.Value()->RootName(0), "B");
}

// Covers two separate hooks: the codec for TestDictionary, which runs the dictionary's own
// conversion, and the callbacks on the Inventory component.
TEST_F(ResourcesTest, CustomFieldKindsAndSerializationCallbacksRunAroundLoadAndSave) {
    auto made = Resources::LoadSceneFile("Scenes/Inventory");
    ASSERT_TRUE(made) << made.Error().ToString();
    auto* inventory = made.Value()[0]->GetComponent<Inventory>();
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->items.live, (std::map<std::string, int>{{"coin", 3}, {"gem", 1}}));
    EXPECT_FALSE(inventory->items.storedKeys) << "the stored arrays are folded into the live map";
    // One load gives one callback. The dictionary's own OnAfterDeserialize, called from the codec,
    // does not touch this counter.
    EXPECT_EQ(inventory->after, 1);

    // Changes the live map alone. The new entry can reach the text only if the arrays are rebuilt
    // from the map during saving.
    inventory->items.live["key"] = 7;
    auto text = Resources::Serialize({made.Value()[0]}, "Scenes/Inventory.json");
    ASSERT_TRUE(text) << text.Error().ToString();
    EXPECT_EQ(inventory->before, 1);
    // The map's sorted order puts "key" last, and the values below follow the same order.
    EXPECT_THAT(text.Value(), HasSubstr("\"keys\": [\"coin\", \"gem\", \"key\"]"));
    EXPECT_THAT(text.Value(), HasSubstr("\"values\": [3, 1, 7]"));
}

// Saving reports what could not be loaded back: references that leave the saved set, types without
// a registered name, and two components of one type on an object.
TEST_F(ResourcesTest, SaveRefusesWhatAFileCannotHold) {
    GameObject* root = scene.CreateGameObject("Root");
    GameObject* outside = scene.CreateGameObject("Outside");

    auto* e = root->AddComponent<EnemyBehaviour>();
    e->_target = outside;
    auto dangling = Resources::Serialize({root}, "Out.json");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.Error().ToString(), "Out.json: object \"Root\" (id 1): component \"EnemyBehaviour\": field \"_target\": "
                                          "refers to object \"Outside\", which is not among the saved objects");
    // Saving both roots makes the reference fine.
    EXPECT_TRUE(Resources::Serialize({root, outside}, "Out.json"));

    // Added after the successful save above, because from here on this object can no longer be
    // saved.
    outside->AddComponent<Unlisted>();
    auto unregistered = Resources::Serialize({outside}, "Out.json");
    ASSERT_FALSE(unregistered);
    EXPECT_THAT(unregistered.Error().component, HasSubstr("Unlisted"));
    EXPECT_THAT(unregistered.Error().message, HasSubstr("not registered"));

    GameObject* twice = scene.CreateGameObject("Twice");
    twice->AddComponent<Weapon>();
    // A live object accepts a second Weapon, but a file cannot hold it: loading refuses
    // duplicates, and a reference picks a component by its type.
    twice->AddComponent<Weapon>();
    auto doubled = Resources::Serialize({twice}, "Out.json");
    ASSERT_FALSE(doubled);
    EXPECT_EQ(doubled.Error().component, "Weapon");

    // Unlike Serialize above, Save goes to disk and takes a resource path. The two failing calls
    // together must log exactly two errors.
    Resources::SetRoot({});
    EngineLog::Capture log;
    EXPECT_FALSE(Resources::Save({root}, "Levels/X"));
    EXPECT_FALSE(Resources::Save({root}, "../X"));
    EXPECT_EQ(log.On(LogChannel::Error).size(), 2u);
}

// A name and a type belong to each other one to one: the same pair may be registered again, but
// neither half may be paired with something else.
TEST_F(ResourcesTest, RegisteringAgainIsHarmlessAndConflictsAreRefused) {
    EXPECT_TRUE(ComponentRegistry::Register<Weapon>("Weapon"));
    EngineLog::Capture log;
    // In turn: the name is taken, the type already has a name, and "Transform" is not available to
    // other types. Each refusal logs one error.
    EXPECT_FALSE(ComponentRegistry::Register<Unlisted>("Weapon"));
    EXPECT_FALSE(ComponentRegistry::Register<Weapon>("Gun"));
    EXPECT_FALSE(ComponentRegistry::Register<Unlisted>("Transform"));
    EXPECT_EQ(log.On(LogChannel::Error).size(), 3u);
    // Looking up by name and by type leads to the same entry, and the lookups below show that the
    // refused calls left nothing behind.
    EXPECT_EQ(ComponentRegistry::Find("Weapon"), ComponentRegistry::Find<Weapon>());
    EXPECT_EQ(ComponentRegistry::Find("Gun"), nullptr);
    EXPECT_EQ(ComponentRegistry::Find<Unlisted>(), nullptr);
    // Still three fields: registering Weapon repeatedly does not add its field list again.
    EXPECT_EQ(ComponentRegistry::Find<Weapon>()->Fields().Count(), 3u);
}

// Uses TEST without the fixture, because the fixture brings an engine. It therefore registers the
// types and sets the root itself. Loading works without an engine, while Instantiate needs a scene
// to build into and must report an error.
TEST(ResourcesWithoutEngineTest, InstantiateFailsCleanlyWhenNoEngineRuns) {
    RegisterTestComponents();
    Resources::SetRoot(kData);
    auto asset = Resources::Load("Templates/Barrel");
    ASSERT_TRUE(asset);
    EngineLog::Capture log;
    auto made = Resources::Instantiate(asset.Value());
    EXPECT_FALSE(made);
    EXPECT_THAT(made.Error().message, HasSubstr("no engine is running"));
}
