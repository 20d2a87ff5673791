#pragma once
// Game secret keys and admin tokens: generated at random, stored only as salted SHA-256 hashes,
// compared in constant time. The keys are 256 random bits, so a fast hash is enough (a slow one
// would only cost every request a few milliseconds).
#include <string>
#include <string_view>

namespace Tracker {

std::string RandomHex(size_t bytes);

struct KeyHash {
    std::string salt; // hex
    std::string hash; // hex SHA-256 of salt bytes followed by the key
};

KeyHash HashKey(std::string_view key);
KeyHash HashKey(std::string_view key, const std::string& saltHex);
bool KeyMatches(std::string_view key, const KeyHash& stored);
// Constant-time equality of two strings of any length.
bool SecretEquals(std::string_view a, std::string_view b);
// Hex SHA-256 of `data` (64 characters).
std::string Sha256Hex(std::string_view data);

} // namespace Tracker
