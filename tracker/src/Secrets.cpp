/*
 * Turns keys into salted SHA-256 digests in lowercase hex and checks presented keys against them.
 * A new key gets a random salt; a check repeats the hash with the stored salt and compares the
 * results in constant time. Failures in hashing or random generation throw, so no caller receives
 * a partial result.
 */
#include "tracker/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace Tracker {

namespace {

std::string ToHex(const unsigned char* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
    // OR with 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), giving 11, so "1B"
    // decodes to 1 * 16 + 11 = 27.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<unsigned char> out;
    out.reserve(hex.size() / 2);
    // An unpaired last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

const EVP_MD* Sha256() {
    // Fetched once: the implicit fetch inside EVP_sha256() takes locks on every call.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

std::string Digest(const std::vector<unsigned char>& salt, std::string_view key) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Salt goes in before key; swapping them would invalidate every stored hash.
    const bool ok = ctx && EVP_DigestInit_ex(ctx, Sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
                    EVP_DigestUpdate(ctx, key.data(), key.size()) == 1 && EVP_DigestFinal_ex(ctx, out, &n) == 1;
    // Freed before the throw so a failure leaks nothing; null is accepted.
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("SHA-256 failed");
    return ToHex(out, n);
}

} // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("no random bytes available");
    return ToHex(buffer.data(), bytes);
}

// 16 random bytes make a 32-character salt.
KeyHash HashKey(std::string_view key) { return HashKey(key, RandomHex(16)); }

KeyHash HashKey(std::string_view key, const std::string& saltHex) { return {saltHex, Digest(FromHex(saltHex), key)}; }

bool KeyMatches(std::string_view key, const KeyHash& stored) {
    return SecretEquals(HashKey(key, stored.salt).hash, stored.hash);
}

bool SecretEquals(std::string_view a, std::string_view b) {
    // Compare digests so the time does not depend on where the texts differ or on their lengths.
    const std::string da = Digest({}, a), db = Digest({}, b);
    // Both digests have 64 characters, so one length covers both.
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string Sha256Hex(std::string_view data) { return Digest({}, data); }

} // namespace Tracker
