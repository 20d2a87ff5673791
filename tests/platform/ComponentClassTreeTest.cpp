/*
 * Checks how the component registry sees inheritance: which classes a registered type answers to
 * through Is(), how reference fields put the same question, and how a class is worded in messages.
 * The fixture registers the platform components first; the tests then look types up by name and
 * compare the answers with C++ type_info, with dynamic casts and with the declared field sets.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "platform/PlatformComponents.h"
#include "platform/core/Component.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Image.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"
#include "support/ComponentClassTree.h"

using namespace Platform;

namespace {

// A class nothing registers or names as a base.
class Unclaimed : public Component {};

class ComponentClassTreeTest : public ::testing::Test {
protected:
    // gtest calls SetUp before each test of the fixture, so the registration has to bear being
    // repeated within one process.
    void SetUp() override { RegisterPlatformComponents(); }
};

} // namespace

// The engine's abstract bases are never registered: the types derived from them name them.
TEST_F(ComponentClassTreeTest, RegisteredTypesAreTheBasesTheyDeclareAndNoOthers) {
    // Holding type_info by reference is fine here, because typeid objects live until the program
    // ends.
    struct Case {
        const char* name;
        const std::type_info& base;
        bool is;
    };
    for (const Case& c : {Case{"Image", typeid(UI::Graphic), true}, Case{"Text", typeid(UI::Graphic), true},
                          Case{"Button", typeid(UI::Selectable), true}, Case{"BoxCollider", typeid(Collider), true},
                          Case{"SphereCollider", typeid(Collider), true}, Case{"CapsuleCollider", typeid(Collider), true},
                          Case{"MeshCollider", typeid(Collider), true}, Case{"Rigidbody", typeid(Component), true},
                          Case{"Image", typeid(UI::Image), true}, Case{"Image", typeid(UI::Text), false},
                          Case{"Button", typeid(UI::Graphic), false}, Case{"Rigidbody", typeid(Collider), false},
                          Case{"BoxCollider", typeid(Rigidbody), false}}) {
        // Find gives a null pointer for an unknown name, so the ASSERT below has to come before
        // the type is used.
        const ComponentType* type = ComponentRegistry::Find(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->Is(c.base), c.is) << c.name << " / " << TypeDisplayName(c.base);
    }
    // A reference field asks the same question.
    EXPECT_TRUE(ComponentRegistry::Find("Text")->Is(ReferenceKindOf<UI::Graphic>()));
    EXPECT_FALSE(ComponentRegistry::Find("Text")->Is(ReferenceKindOf<Collider>()));
    EXPECT_FALSE(ComponentRegistry::Find("Text")->Is(ReferenceKindOf<GameObject>())) << "a component is no game object";
    EXPECT_TRUE(ComponentRegistry::IsKnownClass(typeid(UI::Graphic)));
    EXPECT_TRUE(ComponentRegistry::IsKnownClass(typeid(Collider)));
}

TEST_F(ComponentClassTreeTest, TheDeclaredTreeAgreesWithADynamicCastForEveryRegisteredPair) {
    // The count guards against passing on nothing: with an empty registry there would be no pair
    // to disagree.
    EXPECT_GT(TestSupport::ExpectClassTreeMatchesInstances(), 100u);
}

TEST_F(ComponentClassTreeTest, AClassNoTypeIsMatchesNothingAndMessagesSaySo) {
    // Unclaimed does derive from Component in C++, but the registry goes by what was registered or
    // declared as a base, so it doesn't know the class.
    EXPECT_FALSE(ComponentRegistry::IsKnownClass(typeid(Unclaimed)));
    EXPECT_FALSE(ComponentRegistry::Find("Image")->Is(typeid(Unclaimed)));
    EXPECT_FALSE(ComponentRegistry::Find("Text")->Is(ReferenceKindOf<Unclaimed>()));
    struct Case {
        const std::type_info& type;
        std::string text;
    };
    // Three wordings are covered: a registered type by its quoted name, a known base by its
    // qualified C++ name, and an unknown class with a hint on how to declare it.
    for (const Case& c : {Case{typeid(UI::Image), "\"Image\""}, Case{typeid(UI::Graphic), "Platform::UI::Graphic"},
                          Case{typeid(Component), "Platform::Component"},
                          Case{typeid(Unclaimed), "(anonymous namespace)::Unclaimed (no registered type is one: a type derived "
                                                  "from it names it with f.Inherit<(anonymous namespace)::Unclaimed>() in its "
                                                  "DeclareFields)"}})
        EXPECT_EQ(ComponentRegistry::DescribeClass(c.type), c.text);
}

// A base without fields of its own is named all the same; its place in the tree is all it adds.
TEST_F(ComponentClassTreeTest, ABaseWithoutFieldsIsNamedWithoutAddingAny) {
    const FieldSet& image = ComponentRegistry::Find("Image")->Fields();
    EXPECT_TRUE(image.Inherits(typeid(UI::Graphic)));
    ASSERT_NE(image.OwnerType(), nullptr);
    EXPECT_EQ(*image.OwnerType(), typeid(UI::Image));
    // The size is asserted before index 1 is read; the two entries leave room for Image and its
    // one base, Graphic.
    ASSERT_EQ(image.DeclaredClasses().size(), 2u);
    EXPECT_EQ(*image.DeclaredClasses()[1], typeid(UI::Graphic));
    EXPECT_NE(image.Find("color"), nullptr);
    EXPECT_EQ(image.NameList().find("tint"), std::string::npos);
}
