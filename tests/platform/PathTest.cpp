/*
 * Checks PathCreator, which turns a list of anchor points into a curve that is queried by distance
 * travelled. Tests build a path with MakePath, then ask for length, point, direction, rotation or
 * closest distance and compare with hand-worked values or with neighbouring samples. The points
 * and the closed flag are plain fields edited after the component exists, so each query has to
 * reflect the current fields and transform. The last tests read the same fields from JSON through
 * the field table and check component registration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/graphics/Vignette.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/motion/Animator.h"
#include "platform/motion/MotionComponents.h"
#include "platform/motion/PathCreator.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

constexpr float kTol = 1e-3f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Reads plain field values; references and resources are not part of these files.
class PlainContext final : public ReadContext {
public:
    bool ReadReference(const nlohmann::json&, const ReferenceKind&, Object*&) override { return Fail("no references here"); }
    // Accepts any resource name, so a field read here can fail on its value but not on a missing
    // file.
    bool CheckResource(const std::string&) override { return true; }
};

template <class T>
std::string ReadInto(T& target, const nlohmann::json& values) {
    // Returns an empty string on success, otherwise the first problem met. Fields are written one
    // by one in key order, so those before the failing key keep their new values.
    PlainContext ctx;
    for (const auto& [key, value] : values.items()) {
        const FieldInfo* field = FieldsOf<T>().Find(key);
        if (!field) return "unknown field " + key;
        if (!field->Read(value, &target, ctx)) return ctx.Message();
    }
    return "";
}

class PathTest : public TestSupport::EngineTest {
protected:
    PathCreator* MakePath(std::vector<glm::vec3> points, bool closed = false) {
        GameObject* go = engine.GetScene().CreateGameObject("Track");
        // The component is added first and its fields filled afterwards, which works because the
        // path follows later edits. The scene owns the object; callers hold a plain pointer.
        auto* path = go->AddComponent<PathCreator>();
        path->points = std::move(points);
        path->closed = closed;
        return path;
    }
    // An S-bend through uneven spacing: the parameter of a Bezier segment is far from its length.
    PathCreator* MakeCurve() { return MakePath({{0, 0, 0}, {0, 0, 10}, {15, 0, 20}, {20, 0, 45}, {0, 0, 50}}); }
};

} // namespace

TEST_F(PathTest, StraightPathIsTheLineWithTrueDistancesAndForwardRotation) {
    PathCreator* path = MakePath({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}});
    EXPECT_NEAR(path->Length(), 20.0f, kTol);
    // The distances fall on both sides of the middle anchor at 10 and on all three anchors, so a
    // jump at a joint between segments would show.
    for (float d : {0.0f, 2.5f, 7.0f, 10.0f, 13.3f, 20.0f}) {
        SCOPED_TRACE(d);
        ExpectNear(path->GetPointAtDistance(d, EndOfPathInstruction::Stop), {0, 0, d}, 2e-3f);
        ExpectNear(path->GetRotationAtDistance(d) * glm::vec3(0, 0, 1), {0, 0, 1});
        ExpectNear(path->GetRotationAtDistance(d) * glm::vec3(0, 1, 0), {0, 1, 0});
    }
}

TEST_F(PathTest, PointsAreInTheLocalSpaceOfTheTransformAndEvaluatedInWorldSpace) {
    PathCreator* path = MakePath({{0, 0, 0}, {0, 0, 10}});
    Transform& t = path->GetTransform();
    t.SetPosition({5, 1, 0});
    t.SetEulerAngles({0, 90, 0}); // +Z turns to +X
    t.SetLocalScale(glm::vec3(2.0f));
    EXPECT_NEAR(path->Length(), 20.0f, kTol); // world units
    // Distance 5 is in world units: with scale 2 it is 2.5 along local z, scaled back to 5, turned
    // to +X and shifted by (5, 1, 0), giving (10, 1, 0).
    ExpectNear(path->GetPointAtDistance(5, EndOfPathInstruction::Stop), {10, 1, 0});
    ExpectNear(path->GetRotationAtDistance(5) * glm::vec3(0, 0, 1), {1, 0, 0});
    ExpectNear(path->GetDirectionAtDistance(5), {1, 0, 0});
}

TEST_F(PathTest, EndOfPathInstructionMapsDistancesBeyondTheEnds) {
    PathCreator* path = MakePath({{0, 0, 0}, {0, 0, 20}});
    struct Case {
        float distance;
        EndOfPathInstruction end;
        float expectedZ;
    };
    // The length is 20. Loop wraps, so -5 becomes 15 and 45 becomes 5. Reverse runs back from the
    // end with a period of 40, so 25 becomes 15 and 45 is 5 again. Stop clamps to 0 or 20.
    const Case cases[] = {
        {25, EndOfPathInstruction::Loop, 5},     {25, EndOfPathInstruction::Stop, 20},
        {25, EndOfPathInstruction::Reverse, 15}, {-5, EndOfPathInstruction::Loop, 15},
        {-5, EndOfPathInstruction::Stop, 0},     {-5, EndOfPathInstruction::Reverse, 5},
        {45, EndOfPathInstruction::Loop, 5},     {45, EndOfPathInstruction::Reverse, 5},
        {7, EndOfPathInstruction::Stop, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " mode " << static_cast<int>(c.end));
        EXPECT_NEAR(path->GetPointAtDistance(c.distance, c.end).z, c.expectedZ, 2e-3f);
    }
}

TEST_F(PathTest, CurvedPathMovesAtConstantSpeedAndPassesThroughItsAnchors) {
    PathCreator* path = MakeCurve();
    const float length = path->Length();
    ASSERT_GT(length, 55.0f); // longer than the straight chords
    const int steps = 200;
    const float step = length / steps;
    glm::vec3 previous = path->GetPointAtDistance(0, EndOfPathInstruction::Stop);
    float shortest = INFINITY, longest = 0;
    for (int i = 1; i <= steps; ++i) {
        const glm::vec3 p = path->GetPointAtDistance(step * static_cast<float>(i), EndOfPathInstruction::Stop);
        const float chord = glm::length(p - previous);
        shortest = std::min(shortest, chord);
        longest = std::max(longest, chord);
        previous = p;
    }
    // Equal distances give equal arcs (a chord of a short arc is a hair shorter than the arc).
    EXPECT_GT(shortest, step * 0.995f);
    EXPECT_LT(longest, step * 1.001f);

    for (const glm::vec3& anchor : path->points) {
        SCOPED_TRACE(anchor.x);
        // Going from anchor to distance and back to a point must land on the anchor, which shows
        // that the curve runs through its points and not merely near them.
        const float d = path->GetClosestDistanceAlongPath(anchor);
        ExpectNear(path->GetPointAtDistance(d, EndOfPathInstruction::Stop), anchor, 1e-2f);
    }
    EXPECT_NEAR(path->GetClosestDistanceAlongPath(path->points.back()), length, 1e-2f);
}

TEST_F(PathTest, RotationOnACurveLooksAlongTheTangentWithoutRoll) {
    PathCreator* path = MakeCurve();
    // Staying one unit from both ends keeps the samples at d - 0.01 and d + 0.01 inside the path;
    // at an end, Stop would clamp one of them.
    for (float d = 1.0f; d < path->Length() - 1.0f; d += 3.7f) {
        SCOPED_TRACE(d);
        const glm::vec3 ahead = path->GetPointAtDistance(d + 0.01f, EndOfPathInstruction::Stop);
        const glm::vec3 behind = path->GetPointAtDistance(d - 0.01f, EndOfPathInstruction::Stop);
        const glm::vec3 tangent = glm::normalize(ahead - behind);
        const glm::quat r = path->GetRotationAtDistance(d, EndOfPathInstruction::Stop);
        // A dot product of 0.9999 allows less than one degree between the rotation's forward axis
        // and the measured tangent.
        EXPECT_GT(glm::dot(r * glm::vec3(0, 0, 1), tangent), 0.9999f);
        ExpectNear(r * glm::vec3(0, 1, 0), {0, 1, 0}); // a flat track: up stays up
    }
    // The bend turns right then left: the heading changes sign along the way.
    EXPECT_GT(path->GetDirectionAtDistance(15, EndOfPathInstruction::Stop).x, 0.3f);
    EXPECT_LT(path->GetDirectionAtDistance(path->Length() - 1, EndOfPathInstruction::Stop).x, -0.3f);
}

TEST_F(PathTest, ClosedPathJoinsSmoothlyAndLoops) {
    PathCreator* path = MakePath({{0, 0, 0}, {10, 0, 10}, {0, 0, 20}, {-10, 0, 10}}, true);
    const float length = path->Length();
    ExpectNear(path->GetPointAtDistance(length, EndOfPathInstruction::Loop), {0, 0, 0}, 1e-2f);
    ExpectNear(path->GetPointAtDistance(length + 3, EndOfPathInstruction::Loop),
               path->GetPointAtDistance(3, EndOfPathInstruction::Loop), 1e-2f);
    // One sample lies just before the seam and one just after it, so a corner where the last
    // anchor meets the first would lower the dot product.
    const glm::vec3 before = path->GetDirectionAtDistance(length - 0.01f, EndOfPathInstruction::Loop);
    const glm::vec3 after = path->GetDirectionAtDistance(0.01f, EndOfPathInstruction::Loop);
    EXPECT_GT(glm::dot(before, after), 0.999f); // no kink at the seam
}

TEST_F(PathTest, ClosestDistanceOfAPointBesideThePath) {
    PathCreator* path = MakePath({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}});
    // The point beside the track projects onto z = 7. The two points past the ends give 0 and 20:
    // the result is held to the path and not extended beyond it.
    EXPECT_NEAR(path->GetClosestDistanceAlongPath({3, 2, 7}), 7.0f, 1e-2f);
    EXPECT_NEAR(path->GetClosestDistanceAlongPath({0, 0, -5}), 0.0f, 1e-3f);
    EXPECT_NEAR(path->GetClosestDistanceAlongPath({0, 0, 50}), 20.0f, 1e-2f);
}

TEST_F(PathTest, EditingPointsOrMovingTheObjectRebuildsThePath) {
    PathCreator* path = MakePath({{0, 0, 0}, {0, 0, 10}});
    EXPECT_NEAR(path->Length(), 10.0f, kTol);
    // The vector is changed directly and no call announces it, so the next query has to notice the
    // edit by itself. The same holds for the transform below.
    path->points.push_back({0, 0, 30});
    EXPECT_NEAR(path->Length(), 30.0f, 1e-2f);
    path->GetTransform().SetPosition({0, 5, 0});
    ExpectNear(path->GetPointAtDistance(0), {0, 5, 0});
}

TEST_F(PathTest, DegeneratePathsGiveFiniteAnswers) {
    PathCreator* empty = MakePath({});
    empty->GetTransform().SetPosition({1, 2, 3});
    // Without points the path acts as a single spot at its transform, facing forward, with length
    // 0.
    EXPECT_EQ(empty->Length(), 0.0f);
    ExpectNear(empty->GetPointAtDistance(5), {1, 2, 3});
    ExpectNear(empty->GetRotationAtDistance(5) * glm::vec3(0, 0, 1), {0, 0, 1});
    EXPECT_EQ(empty->GetClosestDistanceAlongPath({4, 4, 4}), 0.0f);

    PathCreator* single = MakePath({{4, 0, 0}});
    ExpectNear(single->GetPointAtDistance(3), {4, 0, 0});

    // Repeated anchors and a path straight up: nothing divides by zero.
    PathCreator* odd = MakePath({{0, 0, 0}, {0, 0, 0}, {0, 10, 0}, {0, 10, 0}, {0, 20, 0}});
    // NaN and infinity are passed on purpose: wrapping a distance or dividing by a zero-length
    // segment could spread them into the pose of whatever follows the path.
    for (float d : {-1.0f, 0.0f, 5.0f, 10.0f, 20.0f, NAN, INFINITY}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(IsFinite(odd->GetPointAtDistance(d)));
        const glm::quat r = odd->GetRotationAtDistance(d);
        EXPECT_TRUE(std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    }
    // The repeated anchors add no length, so distance 5 is halfway up the first real segment.
    ExpectNear(odd->GetDirectionAtDistance(5, EndOfPathInstruction::Stop), {0, 1, 0});
}

TEST_F(PathTest, DesignerFormReadsPointsAndFlags) {
    PathCreator* path = MakePath({});
    EXPECT_EQ(ReadInto(*path, nlohmann::json::parse(R"({"points": [[0, 0, 0], [0, 0, 10], [10, 0, 10]],
                                                          "closed": true, "smoothness": 0})")),
              "");
    ASSERT_EQ(path->points.size(), 3u);
    EXPECT_TRUE(path->closed);
    // Smoothness 0: sharp corners, the loop is the triangle.
    EXPECT_NEAR(path->Length(), 10.0f + 10.0f + std::sqrt(200.0f), 1e-2f);
    // A point with two numbers and a string in place of a flag must each return a message instead
    // of being converted quietly.
    EXPECT_NE(ReadInto(*path, nlohmann::json::parse(R"({"points": [[0, 0]]})")), "");
    EXPECT_NE(ReadInto(*path, nlohmann::json::parse(R"({"closed": "yes"})")), "");
}

TEST(FxComponentsTest, RegisteredUnderTheirNames) {
    RegisterMotionComponents();
    RegisterMotionComponents(); // again: no effect
    RegisterRenderComponents();
    for (const char* name : {"PathCreator", "Camera", "VirtualCamera", "ParticleSystem", "Vignette", "Animator"})
        EXPECT_NE(ComponentRegistry::Find(name), nullptr) << name;
    // The lookup by type has to lead to the entry registered under the same name.
    EXPECT_EQ(ComponentRegistry::Find<VirtualCamera>()->Name(), "VirtualCamera");
}
