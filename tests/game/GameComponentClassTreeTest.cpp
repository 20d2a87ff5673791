/*
 * Compares what the component registry says about base classes with what C++ itself says about
 * live instances. Both tests fill the registry first, since each may run alone. One walks the
 * registered types pairwise through the shared helper; the other looks types up by name and
 * queries bases that have no registration of their own.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "game/GameComponents.h"
#include "game/ui/TutorialBase.h"
#include "navigation/ContentBase.h"
#include "navigation/ContentManagerBase.h"
#include "platform/core/ComponentRegistry.h"
#include "support/ComponentClassTree.h"

using Platform::ComponentRegistry;

// Every type the game registers, against every other: what scene files and templates may refer
// to by a base class is what the classes are.
TEST(GameComponentClassTreeTest, TheDeclaredTreeAgreesWithADynamicCastForEveryRegisteredPair) {
    Game::RegisterGameComponents();
    // The bound is 80 × 80 = 6400, so a registry that came up nearly empty fails here even if no
    // pair disagrees.
    EXPECT_GT(TestSupport::ExpectClassTreeMatchesInstances(), 80u * 80u);
}

// The bases nothing registers: the views' and managers' common base and the tutorials' base.
TEST(GameComponentClassTreeTest, UnregisteredBasesAreKnownThroughTheTypesThatNameThem) {
    Game::RegisterGameComponents();
    struct Case {
        const char* name;
        // A reference is enough: type_info can't be copied, and the object typeid yields lives
        // until the program ends.
        const std::type_info& base;
        bool is;
    };
    // The two false rows matter as much as the true ones, as they would catch an Is that says yes
    // to everything.
    for (const Case& c : {Case{"GameOverPanel", typeid(KavroNavigation::ContentBase), true},
                          Case{"UpdateRequiredPopup", typeid(KavroNavigation::ContentBase), true},
                          Case{"LoadingOverlay", typeid(KavroNavigation::ContentBase), true},
                          Case{"AsyncPopupView", typeid(KavroNavigation::ContentBase), true},
                          Case{"PopupManager", typeid(KavroNavigation::ContentManagerBase), true},
                          Case{"PopupManager", typeid(KavroNavigation::ContentBase), false},
                          Case{"DragTutorial", typeid(Game::Scripts::Tutorials::TutorialBase), true},
                          Case{"TapTutorial", typeid(Game::Scripts::Tutorials::TutorialBase), true},
                          Case{"TutorialController", typeid(Game::Scripts::Tutorials::TutorialBase), false}}) {
        const Platform::ComponentType* type = ComponentRegistry::Find(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->Is(c.base), c.is) << c.name << " / " << Platform::TypeDisplayName(c.base);
        EXPECT_TRUE(type->Holds(*type->Create())) << c.name;
    }
    EXPECT_TRUE(ComponentRegistry::IsKnownClass(typeid(KavroNavigation::ContentBase)));
    EXPECT_TRUE(ComponentRegistry::IsKnownClass(typeid(Game::Scripts::Tutorials::TutorialBase)));
}
