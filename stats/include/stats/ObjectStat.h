#pragma once
// A record that reports its own changes (an IObservableModel), persisted as the record's JSON
// text. T needs a default constructor and nlohmann to_json / from_json(const json&, T&).
// Reads hand out the live record (Get<std::shared_ptr<T>>()); each PropertyChanged marks the stat
// dirty and refreshes Current. Writes take the JSON text and fill the live record from it.
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "stats/IObservableModel.h"
#include "stats/StringStat.h"
#include "stats/StructuredJson.h"

namespace Plugins::TovStats::Models {

template <class T>
class ObjectStat : public ::Tovarel::Plugins::TovStats::Models::StringStat {
    static_assert(std::is_base_of_v<::Plugins::Utility::IObservableModel, T>, "ObjectStat holds an IObservableModel");
    static_assert(std::is_default_constructible_v<T>, "ObjectStat reads its record into a default-constructed object");

public:
    // Empty text gives a default record. Throws std::invalid_argument when the text is not a
    // record of this type.
    explicit ObjectStat(const std::string& text = {}) {
        Attach(Parse(text));
        SetCurrent(ContentJson());
    }
    // Starts from a record built in code (a default one for nullptr).
    explicit ObjectStat(std::shared_ptr<T> content) {
        Attach(content ? std::move(content) : std::make_shared<T>());
        SetCurrent(ContentJson());
    }
    ~ObjectStat() override { Detach(); }

    const std::shared_ptr<T>& Content() const { return _content; }

    std::type_index GetStatType() const override { return typeid(std::shared_ptr<T>); }
    std::string GetStatTypeName() const override { return ::Tovarel::Plugins::TovStats::Models::TypeNameOf<T>(); }
    bool HoldsObservableModel() const override { return true; }

    // Takes stored text: it becomes Current and a new record is read from it. Unreadable text
    // gives a default record (and an error line) and stays Current until the record changes.
    void Reconstruct(const std::string& value) override {
        SetCurrent(value);
        Detach();
        std::shared_ptr<T> record;
        try {
            record = Parse(value);
        } catch (const std::invalid_argument& e) {
            Detail::ReportUnreadable(GetStatTypeName(), e.what());
            record = std::make_shared<T>();
        }
        Attach(std::move(record));
    }

protected:
    std::any GetValue(std::type_index type, ::Tovarel::Plugins::TovStats::Models::TypeNameFn) const override {
        ValidateType(type);
        return _content;
    }

    bool SetValue(std::type_index type, ::Tovarel::Plugins::TovStats::Models::TypeNameFn, std::any value) override {
        if (type != typeid(std::string)) throw ::Tovarel::Plugins::TovStats::Models::InvalidCastException();
        std::string text = std::any_cast<std::string>(std::move(value));
        if (text == Current()) return false;
        Parse(text); // read into a scratch record first: a bad text throws before anything changes
        Detail::FromJsonInto(nlohmann::json::parse(text), *_content);
        // Filling the record need not raise PropertyChanged; the write itself marks the change.
        OnContentChanged();
        return true;
    }

private:
    static std::shared_ptr<T> Parse(const std::string& text) {
        if (text.empty()) return std::make_shared<T>();
        return Detail::ReadJson(GetTypeName(), text, [](const nlohmann::json& json) {
            auto record = std::make_shared<T>();
            Detail::FromJsonInto(json, *record);
            return record;
        });
    }
    static std::string GetTypeName() { return ::Tovarel::Plugins::TovStats::Models::TypeNameOf<T>(); }

    std::string ContentJson() const { return Detail::Dump(Detail::ToJson(*_content)); }

    void Attach(std::shared_ptr<T> record) {
        _content = std::move(record);
        _subscription = _content->PropertyChanged.Subscribe([this](const std::string&) { OnContentChanged(); });
    }
    void Detach() {
        if (_content) _content->PropertyChanged.Unsubscribe(_subscription);
        _subscription = 0;
    }
    void OnContentChanged() {
        SetCurrent(ContentJson());
        SetIsDirty(true);
    }

    std::shared_ptr<T> _content;
    Platform::SubscriptionId _subscription = 0;
};

} // namespace Plugins::TovStats::Models
