#pragma once
// A list persisted as JSON text: {"_list":[...]}. Reads hand out the live list
// (Get<std::shared_ptr<ObservableList<T>>>()); every change to it marks the stat dirty and
// refreshes Current. Writes take the JSON text (a std::string) and refill the live list.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/ObservableList.h"
#include "stats/StringStat.h"
#include "stats/StructuredJson.h"

namespace Plugins::TovStats::Models {

template <class T>
class ListStat : public ::Tovarel::Plugins::TovStats::Models::StringStat {
public:
    using List = ::Plugins::Utility::ObservableList<T>;

    // From {"_list":[...]} or a bare array; empty text gives an empty list. Throws
    // std::invalid_argument when the text is not such a list.
    explicit ListStat(const std::string& text = {}) {
        Attach(MakeList(ParseItems(text)));
        SetCurrent(ContentJson());
    }
    ~ListStat() override { Detach(); }

    // The live list; the same object a read answers.
    const std::shared_ptr<List>& Content() const { return _content; }

    std::type_index GetStatType() const override { return typeid(std::shared_ptr<List>); }
    std::string GetStatTypeName() const override { return List::TypeName(); }

    // Takes stored text: it becomes Current and a new list is read from it. Unreadable text gives
    // an empty list (and an error line) and stays Current until the list changes.
    void Reconstruct(const std::string& value) override {
        SetCurrent(value);
        Detach();
        std::vector<T> items;
        try {
            items = ParseItems(value);
        } catch (const std::invalid_argument& e) {
            Detail::ReportUnreadable(GetStatTypeName(), e.what());
        }
        Attach(MakeList(std::move(items)));
    }

protected:
    // Any requested list type passes the check; a different element type then fails the cast.
    std::any GetValue(std::type_index, ::Tovarel::Plugins::TovStats::Models::TypeNameFn typeName) const override {
        if (typeName().find("ObservableList") == std::string::npos)
            throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        return _content;
    }

    bool SetValue(std::type_index type, ::Tovarel::Plugins::TovStats::Models::TypeNameFn, std::any value) override {
        if (type != typeid(std::string)) throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        std::string text = std::any_cast<std::string>(std::move(value));
        if (text == Current()) return false;
        std::vector<T> items = ParseItems(text); // a bad text throws before anything changes
        SetCurrent(std::move(text));
        _content->Clear();
        for (T& item : items) _content->Add(std::move(item));
        return true;
    }

private:
    static std::vector<T> ParseItems(const std::string& text) {
        if (text.empty()) return {};
        const std::string wrapped = text.find("_list") == std::string::npos ? "{\"_list\" : " + text + "}" : text;
        return Detail::ReadJson(List::TypeName(), wrapped, [](const nlohmann::json& json) {
            const nlohmann::json& list = json.at("_list");
            if (!list.is_array()) throw std::invalid_argument(List::TypeName() + ": \"_list\" is not an array");
            std::vector<T> items;
            items.reserve(list.size());
            for (const nlohmann::json& element : list) items.push_back(Detail::FromJson<T>(element));
            return items;
        });
    }

    static std::shared_ptr<List> MakeList(std::vector<T> items) {
        auto list = std::make_shared<List>();
        for (T& item : items) list->Add(std::move(item)); // nobody listens yet
        return list;
    }

    std::string ContentJson() const {
        nlohmann::json list = nlohmann::json::array();
        for (const T& item : *_content) list.push_back(Detail::ToJson(item));
        return Detail::Dump(nlohmann::json{{"_list", std::move(list)}});
    }

    void Attach(std::shared_ptr<List> list) {
        _content = std::move(list);
        _subscription = _content->Changed.Subscribe([this] { OnContentChanged(); });
    }
    void Detach() {
        if (_content) _content->Changed.Unsubscribe(_subscription);
        _subscription = 0;
    }
    // Current first, so Changed handlers already read the new text.
    void OnContentChanged() {
        SetCurrent(ContentJson());
        SetIsDirty(true);
    }

    std::shared_ptr<List> _content;
    Platform::SubscriptionId _subscription = 0;
};

} // namespace Plugins::TovStats::Models
