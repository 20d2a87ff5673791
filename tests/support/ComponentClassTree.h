#pragma once
// Checks the registry's class tree (the bases the types declare) against the compiler's: for
// every pair of registered types D and B, "is D a B" answered from the declarations must be what
// a dynamic cast of a fresh D says. A type that derives from a registered class without naming it
// with f.Inherit<Base>() fails here.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/ComponentRegistry.h"

namespace TestSupport {

// The pairs checked; fewer than two registered types is itself a failure (nothing was checked).
inline size_t ExpectClassTreeMatchesInstances() {
    using Platform::ComponentRegistry;
    const auto names = ComponentRegistry::Names();
    EXPECT_GE(names.size(), 2u) << "nothing registered";
    size_t pairs = 0;
    for (const std::string& derivedName : names) {
        const Platform::ComponentType& derived = *ComponentRegistry::Find(derivedName);
        const std::unique_ptr<Platform::Component> instance = derived.Create();
        for (const std::string& baseName : names) {
            const Platform::ComponentType& base = *ComponentRegistry::Find(baseName);
            EXPECT_EQ(derived.Is(base.Type()), base.Holds(*instance))
                << derivedName << " is" << (base.Holds(*instance) ? "" : " not") << " a " << baseName;
            ++pairs;
        }
    }
    return pairs;
}

} // namespace TestSupport
