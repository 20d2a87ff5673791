/*
 * Keeps one dictionary in two forms: the live object that reads hand out and the JSON text in the
 * StringStat base. A change to the object arrives through the subscription at OnContentChanged,
 * which rewrites the text. A text write goes through SetValue, which refills the same object,
 * whereas Reconstruct puts a new one in its place. Attach and Detach keep the subscription tied to
 * the dictionary currently held.
 */
#pragma once
// A dictionary persisted as JSON text of its parallel arrays: {"_keys":[...],"_values":[...]}.
// Reads hand out the live dictionary (Get<std::shared_ptr<ObservableDict<K, V>>>()); every
// change to it marks the stat dirty and refreshes Current. Writes take the JSON text.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stats/ObservableDict.h"
#include "stats/StringStat.h"
#include "stats/StructuredJson.h"

namespace Plugins::TovStats::Models {

template <class TKey, class TValue>
class DictStat : public ::Tovarel::Plugins::TovStats::Models::StringStat {
public:
    using Dict = ::Plugins::Utility::ObservableDict<TKey, TValue>;
    using Entries = std::vector<std::pair<TKey, TValue>>;

    // Empty text gives an empty dictionary. Throws std::invalid_argument when the text is not a
    // dictionary of this kind.
    explicit DictStat(const std::string& text = {}) {
        Attach(MakeDict(ParseEntries(text)));
        // The text is rebuilt from the parsed content, so empty input leaves Current with two
        // empty arrays, and a repeated key appears once.
        SetCurrent(ContentJson());
    }
    // Callers may still hold the dictionary after the stat is gone, and its handler captures this.
    ~DictStat() override { Detach(); }

    const std::shared_ptr<Dict>& Content() const { return _content; }

    std::type_index GetStatType() const override { return typeid(std::shared_ptr<Dict>); }
    std::string GetStatTypeName() const override { return Dict::TypeName(); }

    // As ListStat::Reconstruct.
    void Reconstruct(const std::string& value) override {
        SetCurrent(value);
        // Anyone still holding the old dictionary is cut off: changes to it no longer reach this
        // stat, so they must fetch the content again.
        Detach();
        Entries entries;
        try {
            entries = ParseEntries(value);
        } catch (const std::invalid_argument& e) {
            Detail::ReportUnreadable(GetStatTypeName(), e.what());
        }
        Attach(MakeDict(std::move(entries)));
    }

protected:
    std::any GetValue(std::type_index, ::Tovarel::Plugins::TovStats::Models::TypeNameFn typeName) const override {
        // Only the outer type name is checked. A request for other key or value types passes here
        // and fails in BaseStat::Get, where the any_cast does not match and the same exception is
        // thrown.
        if (typeName().find("ObservableDict") == std::string::npos)
            throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        return _content;
    }

    bool SetValue(std::type_index type, ::Tovarel::Plugins::TovStats::Models::TypeNameFn, std::any value) override {
        // Reads and writes differ in type: Get wants the shared pointer, while Set takes only a
        // string.
        if (type != typeid(std::string)) throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        std::string text = std::any_cast<std::string>(std::move(value));
        // An exact text comparison, so the same entries with different spacing go on as a new
        // value.
        if (text == Current()) return false;
        Entries entries = ParseEntries(text); // a bad text throws before anything changes
        SetCurrent(std::move(text));
        // Refilled in place, so holders of the shared pointer see the new entries and the
        // subscription stays valid.
        _content->Clear();
        for (auto& [key, entry] : entries) _content->Set(key, std::move(entry));
        return true;
    }

private:
    static Entries ParseEntries(const std::string& text) {
        if (text.empty()) return {};
        return Detail::ReadJson(Dict::TypeName(), text, [](const nlohmann::json& json) {
            const nlohmann::json& keys = json.at("_keys");
            const nlohmann::json& values = json.at("_values");
            // Keys and values pair up by index: keys ["a","b"] with values [1,2] give a=1 and b=2,
            // while three keys with two values are refused as a whole.
            if (!keys.is_array() || !values.is_array() || keys.size() != values.size())
                throw std::invalid_argument(Dict::TypeName() + ": \"_keys\" and \"_values\" are not arrays of one length");
            Entries entries;
            entries.reserve(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                entries.emplace_back(Detail::FromJson<TKey>(keys[i]), Detail::FromJson<TValue>(values[i]));
            return entries;
        });
    }

    static std::shared_ptr<Dict> MakeDict(Entries entries) {
        // Filled before Attach subscribes, so loading entries does not count as a change to the
        // stat.
        auto dict = std::make_shared<Dict>();
        for (auto& [key, value] : entries) dict->Set(key, std::move(value)); // a repeated key keeps its last value
        return dict;
    }

    std::string ContentJson() const {
        nlohmann::json keys = nlohmann::json::array();
        nlohmann::json values = nlohmann::json::array();
        // The format relies on Keys() and Values() listing the entries in the same order, because
        // position is all that links them.
        for (const TKey& key : _content->Keys()) keys.push_back(Detail::ToJson(key));
        for (const TValue& value : _content->Values()) values.push_back(Detail::ToJson(value));
        return Detail::Dump(nlohmann::json{{"_keys", std::move(keys)}, {"_values", std::move(values)}});
    }

    // Detach first when a dictionary is already held: the old subscription's id is overwritten
    // here and could not be ended afterwards.
    void Attach(std::shared_ptr<Dict> dict) {
        _content = std::move(dict);
        _subscription = _content->Changed.Subscribe([this] { OnContentChanged(); });
    }
    void Detach() {
        if (_content) _content->Changed.Unsubscribe(_subscription);
        _subscription = 0;
    }
    void OnContentChanged() {
        // The text comes first, because SetIsDirty raises the stat's Changed event and its
        // handlers may read Current.
        SetCurrent(ContentJson());
        SetIsDirty(true);
    }

    std::shared_ptr<Dict> _content;
    Platform::SubscriptionId _subscription = 0;
};

} // namespace Plugins::TovStats::Models
