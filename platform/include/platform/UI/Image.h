#pragma once
// A UI image: a coloured rectangle (later also sprites, rounded corners and fill amounts).
#include "platform/Color.h"
#include "platform/Component.h"

namespace Platform::UI {

class Image : public Component {
public:
    Color color = Color::White();
    bool raycastTarget = true;
};

} // namespace Platform::UI
