/*
 * Steps a coroutine and works out the names it is logged and keyed by. MoveNext runs it to its
 * next suspension and turns an escaped exception into a log entry. Names given through DeclaredBy
 * and Named win over those stored in the promise.
 */
#include "platform/core/Routine.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/core/EngineLog.h"

namespace Platform {

namespace Detail {
// Types whose name starts with "std::" give an empty string. "Game::Box<Game::Item>" loses its
// arguments first, leaving "Game::Box", and then yields "Box"; cutting at the last "::" first
// would have found the one inside the brackets.
std::string ShortTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string full = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    if (full.rfind("std::", 0) == 0) return {};
    // Drop template arguments, then namespaces and enclosing classes.
    int depth = 0;
    std::string plain;
    for (char c : full) {
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0) plain += c;
    }
    auto pos = plain.rfind("::");
    return pos == std::string::npos ? plain : plain.substr(pos + 2);
}
} // namespace Detail

bool Routine::MoveNext() {
    if (!_handle || _handle.done()) return false;
    _handle.resume();
    if (_handle.promise().error) {
        // Taking the error out of the promise means it is reported once. Rethrowing is how its
        // message is reached; anything not derived from std::exception keeps the default text.
        auto error = std::exchange(_handle.promise().error, nullptr);
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        EngineLog::Error("Routine " + DefaultKey() + (DefaultKey().empty() ? Name() : "") + " failed: " + what);
        return false;
    }
    return !_handle.done();
}

std::string Routine::DeclaringType() const {
    if (!_declaredBy.empty()) return _declaredBy;
    if (_handle && _handle.promise().declaringType) return Detail::ShortTypeName(*_handle.promise().declaringType);
    return {};
}

Routine&& Routine::DeclaredBy(std::string typeName) && {
    _declaredBy = std::move(typeName);
    return std::move(*this);
}

Routine& Routine::DeclaredBy(std::string typeName) & {
    _declaredBy = std::move(typeName);
    return *this;
}

Routine&& Routine::Named(std::string name) && {
    _name = std::move(name);
    return std::move(*this);
}

Routine& Routine::Named(std::string name) & {
    _name = std::move(name);
    return *this;
}

std::string Routine::Name() const {
    if (!_handle) return {};
    return _name.empty() ? _handle.promise().name : _name;
}

// Type "Enemy" and name "Attack" give "EnemyAttack". Without a type only a name set through Named
// counts, so the key can be empty, and MoveNext then logs Name() instead.
std::string Routine::DefaultKey() const {
    if (!_handle) return {};
    std::string type = DeclaringType();
    if (type.empty()) return _name;
    return type + Name();
}

} // namespace Platform
