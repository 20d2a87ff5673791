#pragma once
// The catalogue of stats: key -> stat, in insertion order. The game builds it with each stat at
// its default and hands it to the store, which keeps the same object and replaces entries in it
// when it loads stored values; whoever shares the catalogue sees the loaded stats.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stats/BaseStat.h"

namespace Plugins::TovStats {

class StatCatalogue {
public:
    using StatPtr = std::shared_ptr<::Tovarel::Plugins::TovStats::Models::BaseStat>;
    using Entry = std::pair<std::string, StatPtr>;

    StatCatalogue() = default;
    // Throws std::invalid_argument on a repeated key or an empty stat.
    StatCatalogue(std::initializer_list<Entry> entries);

    // Appends an entry; false (and nothing changes) when the key is taken or stat is empty.
    bool Add(std::string key, StatPtr stat);

    bool Contains(const std::string& key) const { return _index.count(key) != 0; }
    // The stat of key, or nullptr.
    StatPtr Find(const std::string& key) const;
    // The stat of key; throws KeyNotFoundException.
    StatPtr At(const std::string& key) const;

    // Entries by position, in insertion order. Throws std::out_of_range past the end.
    size_t Count() const { return _entries.size(); }
    const Entry& EntryAt(size_t index) const { return _entries.at(index); }
    // Puts another stat in the entry's place (same key, same position). Throws std::out_of_range
    // past the end and std::invalid_argument for an empty stat.
    void Replace(size_t index, StatPtr stat);

    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
    std::unordered_map<std::string, size_t> _index;
};

} // namespace Plugins::TovStats
