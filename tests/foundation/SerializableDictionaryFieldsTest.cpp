/*
 * Checks that a dictionary held in a component field survives the trip through scene JSON, where
 * it is stored as two parallel arrays, keys and values. Load writes a one-object scene into a
 * temporary content root, loads it as a template and instantiates it; the tests then inspect the
 * dictionary, or the null that stands for a failed load. The component type has to be registered
 * and the root set before that, which SetUp does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/SerializableDictionaryFields.h"
#include "platform/content/Resources.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"

namespace {

namespace SD = KavroUtils::SerializableDictionary;

class ScoreTable : public SD::SerializableDictionary<std::string, int> {};

class Scoreboard : public Platform::Component {
public:
    ScoreTable scores;
    static void DeclareFields(Platform::FieldList<Scoreboard>& f) { f.Add("scores", &Scoreboard::scores); }
};

class SerializableDictionaryFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::ComponentRegistry::Register<Scoreboard>("Scoreboard");
        // The process id keeps test processes running side by side out of each other's directory,
        // which TearDown deletes.
        root = std::filesystem::temp_directory_path() / ("roofshot-dict-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "Scenes");
        Platform::Resources::SetRoot(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    Scoreboard* Load(const std::string& fields) {
        std::ofstream(root / "Scenes/Board.json")
            << R"({"objects": [{"id": 1, "name": "Board", "components": [{"type": "Scoreboard", "fields": )" << fields << "}]}]}";
        // Each call rewrites the same path, so a template cached by an earlier call would hide the
        // new text. The temporary stream above has already closed the file, so the loader sees all
        // of it.
        Platform::Resources::ClearCache();
        auto made = Platform::Resources::LoadTemplate<Scoreboard>("Scenes/Board");
        if (!made) return nullptr;
        return Platform::Resources::Instantiate<Scoreboard>(made.Value()).Value();
    }

    Platform::Engine engine;
    std::filesystem::path root;
};

} // namespace

TEST_F(SerializableDictionaryFieldsTest, LoadsPairsAndSavesThemBack) {
    Scoreboard* board = Load(R"({"scores": {"keys": ["a", "b"], "values": [3, 5]}})");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->scores.Count(), 2u);
    EXPECT_EQ(board->scores["b"], 5);
    EXPECT_FALSE(board->scores.StoredKeys()); // the arrays are dropped once paired

    // Saved under another name, so the reload reads what Save wrote and not the hand-written Board
    // scene.
    auto saved = Platform::Resources::Save({&board->GetGameObject()}, "Scenes/Copy");
    ASSERT_TRUE(saved) << saved.Error().ToString();
    auto copy = Platform::Resources::LoadTemplate<Scoreboard>("Scenes/Copy");
    ASSERT_TRUE(copy) << copy.Error().ToString();
    Scoreboard* again = Platform::Resources::Instantiate<Scoreboard>(copy.Value()).Value();
    EXPECT_EQ(again->scores["a"], 3);
    EXPECT_EQ(again->scores.Count(), 2u);
}

TEST_F(SerializableDictionaryFieldsTest, ArraysOfDifferentLengthsLoadAsAnEmptyDictionary) {
    Scoreboard* board = Load(R"({"scores": {"keys": ["a", "b"], "values": [3]}})");
    ASSERT_NE(board, nullptr);
    // Two keys against one value is no load error: the component comes back, and even the pair
    // that would match is left out.
    EXPECT_EQ(board->scores.Count(), 0u);
}

TEST_F(SerializableDictionaryFieldsTest, WrongValueKindIsAContentError) {
    // Text where an int is due fails the load itself, and so does an unknown member in place of
    // the values array.
    EXPECT_EQ(Load(R"({"scores": {"keys": ["a"], "values": ["three"]}})"), nullptr);
    EXPECT_EQ(Load(R"({"scores": {"keys": ["a"], "extra": []}})"), nullptr);
}
