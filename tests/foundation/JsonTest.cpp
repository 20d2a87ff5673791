/*
 * Pins down a forgiving JSON reader: Deserialize returns a value for any input, and whatever
 * cannot be read becomes null, or zero for a bad number. A broken container costs its own place in
 * the parent, while a broken outermost one makes the whole result null. Lookups follow the same
 * idea, as a missing key, a bad index or a wrong kind gives null or an empty result, so chains
 * need no checks between steps. The last tests hold the nesting limit on inputs far deeper than
 * the stack could take by recursion.
 */
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using KavroUtils::Json;
using KavroUtils::JsonKind;
using KavroUtils::JsonValue;

namespace {

using List = JsonValue::List;
using Dict = JsonValue::Dictionary;

TEST(Json, ScalarKinds) {
    struct Case {
        std::string text;
        JsonValue expected;
    };
    // A '.' or an exponent makes a number a double, otherwise it is an integer.
    // 9223372036854775808 is one above the 64-bit maximum and reads as integer 0, without a
    // fallback to double. "1-2" is taken as one number token that fails as a whole, so the result
    // is 0 and not 1.
    const std::vector<Case> cases = {
        {"12", JsonValue(int64_t{12})},
        {"-7", JsonValue(int64_t{-7})},
        {"0", JsonValue(int64_t{0})},
        {"12.0", JsonValue(12.0)},
        {"-0.5", JsonValue(-0.5)},
        // An exponent makes a double even without a '.'.
        {"1e3", JsonValue(1000.0)},
        {"2.5E-1", JsonValue(0.25)},
        {"9223372036854775807", JsonValue(std::numeric_limits<int64_t>::max())},
        {"-9223372036854775808", JsonValue(std::numeric_limits<int64_t>::min())},
        // Numbers that do not parse read as 0 of their kind.
        {"9223372036854775808", JsonValue(int64_t{0})},
        {"1-2", JsonValue(int64_t{0})},
        {"-", JsonValue(int64_t{0})},
        {"1.2.3", JsonValue(0.0)},
        {"1e999", JsonValue(0.0)},
        {"true", JsonValue(true)},
        {"false", JsonValue(false)},
        {"null", JsonValue()},
        {"\"abc\"", JsonValue("abc")},
        {"\"\"", JsonValue("")},
        {"  \n\t 42 \r\n", JsonValue(int64_t{42})},
    };
    for (const auto& c : cases) {
        const JsonValue value = Json::Deserialize(c.text);
        EXPECT_EQ(value, c.expected) << c.text;
        // Checks the kind separately, so a mix-up of 12 and 12.0 shows whatever equality makes of
        // them.
        EXPECT_EQ(value.Kind(), c.expected.Kind()) << c.text;
    }
}

TEST(Json, IntegerAndDoubleStayDistinct) {
    const JsonValue integer = Json::Deserialize("12");
    EXPECT_TRUE(integer.IsInteger());
    EXPECT_EQ(integer.AsInt64(), 12);
    // Typed reads do not convert between the number kinds. AsNumber is the one to use when either
    // kind is welcome.
    EXPECT_EQ(integer.AsDouble(), std::nullopt);
    EXPECT_EQ(integer.AsNumber(), 12.0);

    const JsonValue real = Json::Deserialize("12.0");
    EXPECT_TRUE(real.IsDouble());
    EXPECT_EQ(real.AsDouble(), 12.0);
    EXPECT_EQ(real.AsInt64(), std::nullopt);
    EXPECT_EQ(real.AsNumber(), 12.0);
}

TEST(Json, StringEscapes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        // Lone surrogates become U+FFFD; what follows is kept.
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},
        {R"("\ude00")", "\xEF\xBF\xBD"},
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
        {"\"caf\xC3\xA9 [ok] {x}\"", "caf\xC3\xA9 [ok] {x}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Json::Deserialize(c.text).AsString(), c.expected) << c.text;
}

TEST(Json, AStringIsViewedInPlaceAndATemporaryHandsOutItsOwnCopy) {
    const JsonValue doc = Json::Deserialize(R"({"name": "a long enough name to live on the heap"})");
    std::string read;
    for (char c : *doc["name"].AsString()) read += c; // reads the value inside doc
    EXPECT_EQ(read, "a long enough name to live on the heap");
    // Equal addresses from two calls show that both point at the characters held by doc, which
    // must therefore outlive what AsString returns.
    EXPECT_EQ(doc["name"].AsString()->data(), doc["name"].AsString()->data()); // no copy
    // The parsed value dies at the end of this statement, so a view into it would dangle. On a
    // temporary the result has to own its characters.
    const std::optional<std::string> owned = Json::Deserialize(R"("from a temporary")").AsString();
    EXPECT_EQ(owned, "from a temporary");
    EXPECT_EQ(doc["missing"].AsString(), std::nullopt);
}

TEST(Json, BadStringsReadAsNull) {
    // In order: an unknown escape, too few hex digits, a character that is no hex digit, a missing
    // closing quote, and input that stops right after a backslash.
    for (const std::string text : {R"("\q")", R"("\u12")", R"("\u12G4")", R"("open)", "\"ends in escape\\"}) {
        EXPECT_TRUE(Json::Deserialize(text).IsNull()) << text;
    }
}

TEST(Json, NestedDocument) {
    const JsonValue doc = Json::Deserialize(R"({
        "name": "run",
        "levels": [3, 1, 2, {"id": 7, "tags": []}],
        "meta": {"ok": true, "score": 1.5, "none": null, "empty": {}},
        "name": "last"
    })");
    ASSERT_TRUE(doc.IsDictionary());
    // Three and not four, because the repeated "name" takes up one entry.
    EXPECT_EQ(doc.Size(), 3u);
    EXPECT_EQ(doc["name"].AsString(), "last"); // a repeated name keeps the last value

    const JsonValue& levels = doc["levels"];
    ASSERT_TRUE(levels.IsList());
    ASSERT_EQ(levels.Size(), 4u);
    EXPECT_EQ(levels[0].AsInt64(), 3);
    EXPECT_EQ(levels[1].AsInt64(), 1);
    EXPECT_EQ(levels[2].AsInt64(), 2);
    EXPECT_EQ(levels[3]["id"].AsInt64(), 7);
    // An empty list stays a list and is not the same as null; likewise the empty dictionary below.
    EXPECT_EQ(levels[3]["tags"], JsonValue(List{}));

    const JsonValue& meta = doc["meta"];
    EXPECT_EQ(meta["ok"].AsBool(), true);
    EXPECT_EQ(meta["score"].AsDouble(), 1.5);
    // Indexing gives null both for a stored null and for an absent key. Contains tells them apart.
    EXPECT_TRUE(meta.Contains("none"));
    EXPECT_TRUE(meta["none"].IsNull());
    EXPECT_EQ(meta["empty"], JsonValue(Dict{}));
}

TEST(Json, AbsentKeysAndIndexesReadAsNull) {
    const JsonValue doc = Json::Deserialize(R"({"list": [1], "n": 5})");
    EXPECT_TRUE(doc["missing"].IsNull());
    EXPECT_FALSE(doc.Contains("missing"));
    EXPECT_TRUE(doc["list"][1].IsNull());
    // Indexing a number by name or position gives null and no error, and so does a position on a
    // dictionary in the line after next.
    EXPECT_TRUE(doc["n"]["x"].IsNull());
    EXPECT_TRUE(doc["n"][0].IsNull());
    EXPECT_TRUE(doc[0].IsNull());
    EXPECT_EQ(doc["n"].AsString(), std::nullopt);
    // AsList hands out a pointer, null for any other kind, so it has to be tested before use.
    EXPECT_EQ(doc["n"].AsList(), nullptr);
    EXPECT_EQ(doc["n"].Size(), 0u);
}

TEST(Json, MalformedContainerBecomesNullInItsPlace) {
    struct Case {
        std::string text;
        JsonValue expected;
    };
    // After an error the reader skips to the end of the broken container, makes it null and goes
    // on in the parent: in {"a":[1,,2],"b":3} the list is lost and "b" is still 3. Nested brackets
    // are counted while skipping, as in [1 [9, [8]] ]. In the last row a '}' ends a list opened
    // with '[', so the kind of the closing bracket does not matter there.
    const std::vector<Case> cases = {
        {R"({"a":[1,,2],"b":3})", Dict{{"a", JsonValue()}, {"b", int64_t{3}}}},
        {R"([1, [2 3], 4])", List{int64_t{1}, JsonValue(), int64_t{4}}},
        {R"([{"k" 1}, 5])", List{JsonValue(), int64_t{5}}},
        {R"([{"k": 1,}, 5])", List{JsonValue(), int64_t{5}}},
        {R"([[1,], 5])", List{JsonValue(), int64_t{5}}},
        {R"({"a":{"x":tru},"b":[true]})", Dict{{"a", JsonValue()}, {"b", List{true}}}},
        {R"([["\q"], 2])", List{JsonValue(), int64_t{2}}},
        {R"([{"x": 1 "y": 2}, "z"])", List{JsonValue(), "z"}},
        // Brackets inside strings of the broken container do not end it early.
        {R"([[1, "]", x, "[{"], 2])", List{JsonValue(), int64_t{2}}},
        {R"([[1 [9, [8]] ], 2])", List{JsonValue(), int64_t{2}}},
        {R"({"a": [1 }, "b": 2})", Dict{{"a", JsonValue()}, {"b", int64_t{2}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Json::Deserialize(c.text), c.expected) << c.text;
}

TEST(Json, BrokenDocumentsReadAsNull) {
    // Here the damage is in the outermost value, so there is no parent to save anything. The rows
    // include a key that is not a string, words cut short or run on, and a number without a
    // leading digit.
    for (const std::string text : {"", "   ", "{", "[", R"({"a":1)", "[1,2", "]", "}", ":", "@", "tru", "nul",
                                   "truex", R"({1: 2})", R"({"a" 1})", "[1 2]", R"({"a":})", ".5"}) {
        EXPECT_TRUE(Json::Deserialize(text).IsNull()) << text;
    }
}

TEST(Json, AbsentInputIsNull) { EXPECT_TRUE(Json::Deserialize(std::nullopt).IsNull()); }

TEST(Json, TextAfterTheFirstValueIsIgnored) {
    EXPECT_EQ(Json::Deserialize(R"({"a":1} trailing [)"), JsonValue(Dict{{"a", int64_t{1}}}));
    // The three leading bytes are the UTF-8 byte order mark, which is skipped before the first
    // value.
    EXPECT_EQ(Json::Deserialize("\xEF\xBB\xBF[1]"), JsonValue(List{int64_t{1}}));
}

// Walks first elements (or the value of "a") down while containers continue.
int ContainerDepth(const JsonValue& root) {
    // Goes down with a pointer in a loop, since recursion would put the test's own stack at risk.
    // An empty list or a missing "a" yields null, which ends the loop: "[]" counts as 1.
    int depth = 0;
    const JsonValue* v = &root;
    while (v->IsList() || v->IsDictionary()) {
        ++depth;
        v = v->IsList() ? &(*v)[0] : &(*v)["a"];
    }
    return depth;
}

TEST(Json, DeepNestingIsCutAtTheLimitWithoutOverflowingTheStack) {
    constexpr size_t kDeep = 200000;
    const std::string arrays = std::string(kDeep, '[') + std::string(kDeep, ']');
    const JsonValue nested = Json::Deserialize(arrays);
    // Of the 200000 levels the outer MaxDepth are kept, and the first one beyond them is replaced
    // by null.
    EXPECT_EQ(ContainerDepth(nested), Json::MaxDepth);

    std::string objects;
    for (size_t i = 0; i < kDeep; ++i) objects += "{\"a\":";
    objects += "1";
    objects += std::string(kDeep, '}');
    EXPECT_EQ(ContainerDepth(Json::Deserialize(objects)), Json::MaxDepth);

    // A too-deep part only costs its own place; the next entry of its parent survives.
    const std::string sibling = "[" + arrays + ", 7]";
    const JsonValue withSibling = Json::Deserialize(sibling);
    ASSERT_EQ(withSibling.Size(), 2u);
    // To find the 7, the reader must get past all the closing brackets of the part it cut off.
    EXPECT_EQ(withSibling[1].AsInt64(), 7);

    // Unclosed nesting of any depth is malformed, not a crash.
    EXPECT_TRUE(Json::Deserialize(std::string(kDeep, '[')).IsNull());
    EXPECT_TRUE(Json::Deserialize(std::string(kDeep, '{')).IsNull());
}

TEST(Json, NestingUpToTheLimitIsKept) {
    // The exact boundary: the number inside the deepest allowed list must survive, so a limit that
    // is off by one fails here.
    const int depth = Json::MaxDepth;
    const std::string text = std::string(static_cast<size_t>(depth), '[') + "1" + std::string(static_cast<size_t>(depth), ']');
    const JsonValue value = Json::Deserialize(text);
    EXPECT_EQ(ContainerDepth(value), depth);
    const JsonValue* v = &value;
    // Takes one step for each list, which ends at the number and not at a container.
    for (int i = 0; i < depth; ++i) v = &(*v)[0];
    EXPECT_EQ(v->AsInt64(), 1);
}

} // namespace
