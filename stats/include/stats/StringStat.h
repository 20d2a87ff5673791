#pragma once
// A text value; also the base of the structured stats, whose Current is the JSON text of their
// content and which rebuild that content from stored text in Reconstruct.
#include <string>

#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class StringStat : public BaseStat {
public:
    explicit StringStat(std::string current = {}) : _current(std::move(current)) {}

    const std::string& Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(std::string); }
    std::string GetStatTypeName() const override { return TypeNameOf<std::string>(); }

    // Rebuilds structured content from its stored text; a plain string has nothing to rebuild.
    virtual void Reconstruct(const std::string& /*value*/) {}

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

    void SetCurrent(std::string value) { _current = std::move(value); }

private:
    std::string _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
