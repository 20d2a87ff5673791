// Must compile: a file that defines field lists of every kind compiles none of nlohmann/json, whose
// type stays incomplete here (the codecs reach JSON values through functions compiled once).
#include <string>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

enum class Dial { Low, High };
// The unnamed parameter carries no value; its type alone picks this overload for Dial. Of the
// three opening braces, the first two are the std::array and the array inside it, the third the
// first name entry.
constexpr std::array<Platform::EnumName<Dial>, 2> EnumNames(Dial) { return {{{Dial::Low, "Low"}, {Dial::High, "High"}}}; }

struct Needle {
    float angle = 0;
    static void DeclareFields(Platform::FieldList<Needle>& f);
};

struct Gauge {
    bool lit = false;
    int count = 1;
    uint8_t small = 2;
    double scale = 1;
    std::string label;
    Dial dial = Dial::Low;
    glm::vec3 offset{0.0f};
    glm::ivec2 cells{0};
    glm::quat turn{1, 0, 0, 0};
    Platform::Color tint;
    Needle needle;
    std::vector<Needle> needles;
    // A list inside a list, so the element's own codec must itself be one for a vector.
    std::vector<std::vector<float>> table;
    Platform::Ref<Platform::GameObject> target;
    static void DeclareFields(Platform::FieldList<Gauge>& f);
};

void Needle::DeclareFields(Platform::FieldList<Needle>& f) { f.Add("angle", &Needle::angle); }

void Gauge::DeclareFields(Platform::FieldList<Gauge>& f) {
    f.Add("lit", &Gauge::lit);
    f.Add("count", &Gauge::count);
    f.Add("small", &Gauge::small);
    f.Add("scale", &Gauge::scale);
    f.Add("label", &Gauge::label);
    f.Add("dial", &Gauge::dial);
    f.Add("offset", &Gauge::offset);
    f.Add("cells", &Gauge::cells);
    f.Add("turn", &Gauge::turn);
    f.Add("tint", &Gauge::tint);
    f.Add("needle", &Gauge::needle);
    f.Add("needles", &Gauge::needles);
    f.Add("table", &Gauge::table);
    f.Add("target", &Gauge::target);
}

const Platform::FieldList<Gauge>& GaugeFields() { return Platform::FieldsOf<Gauge>(); }

// sizeof on an incomplete type is an error, but inside a requires expression it only makes the
// concept false. The type's name must still be declared, or the assertion below could not name it.
template <class T>
concept Complete = requires { sizeof(T); };
// Stands after the headers and definitions, so a full JSON definition brought in by one of those
// includes stops the compilation here.
static_assert(!Complete<nlohmann::json>, "a file that declares fields must not need the full JSON type");
