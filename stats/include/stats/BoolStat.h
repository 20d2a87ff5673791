/*
 * Declares a stat that holds one bool behind BaseStat's typed access. BaseStat::Set converts
 * numbers for number stats only, so Set(1) reaches SetValue here as an int, not as true.
 */
#pragma once
// A boolean setting or flag.
#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

class BoolStat : public BaseStat {
public:
    explicit BoolStat(bool current) : _current(current) {}

    bool Current() const { return _current; }

    std::type_index GetStatType() const override { return typeid(bool); }
    std::string GetStatTypeName() const override { return TypeNameOf<bool>(); }

protected:
    std::any GetValue(std::type_index type, TypeNameFn typeName) const override;
    bool SetValue(std::type_index type, TypeNameFn typeName, std::any value) override;

private:
    bool _current;
};

} // namespace Tovarel::Plugins::TovStats::Models
