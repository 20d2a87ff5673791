/*
 * Keeps stats in insertion order in _entries, while _index maps each key to its position there, so
 * a stat can be reached by number or by key. The methods here only append entries or swap a stat
 * in place, which keeps the stored positions valid.
 */
#include "stats/StatCatalogue.h"

#include <stdexcept>

namespace Plugins::TovStats {

StatCatalogue::StatCatalogue(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) {
        if (!entry.second) throw std::invalid_argument("The stat \"" + entry.first + "\" of the catalogue is empty.");
        if (!Add(entry.first, entry.second))
            throw std::invalid_argument("The stat key \"" + entry.first + "\" appears twice in the catalogue.");
    }
}

bool StatCatalogue::Add(std::string key, StatPtr stat) {
    if (!stat || Contains(key)) return false;
    // The size before the append is the new entry's position; key is copied here because the next
    // line moves it away.
    _index.emplace(key, _entries.size());
    _entries.emplace_back(std::move(key), std::move(stat));
    return true;
}

StatCatalogue::StatPtr StatCatalogue::Find(const std::string& key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : _entries[it->second].second;
}

StatCatalogue::StatPtr StatCatalogue::At(const std::string& key) const {
    auto it = _index.find(key);
    if (it == _index.end()) throw KeyNotFoundException(key);
    return _entries[it->second].second;
}

void StatCatalogue::Replace(size_t index, StatPtr stat) {
    if (!stat) throw std::invalid_argument("A catalogue entry cannot be replaced by an empty stat.");
    _entries.at(index).second = std::move(stat);
}

} // namespace Plugins::TovStats
