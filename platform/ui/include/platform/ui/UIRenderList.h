#pragma once
// What the renderer draws of the UI, as CPU data: per canvas in sorting order, its items in draw
// order. Built on demand (it runs a layout pass and applies the Selectables' tints); pointers and
// spans in it stay valid until the scene changes, so use the list within the frame it was built.
//
// Geometry: `rect` is in the element's own units and `toScreen` maps those units to screen points
// (pixels, bottom-left origin), rotation and scale included; `corners` are the rect's corners on
// screen (bottom-left, top-left, top-right, bottom-right). Radii and font sizes are in the
// element's units, so they scale with `toScreen`.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Platform::UI {

enum class UIDrawKind : uint8_t { Rect, Text };

struct UIDrawItem {
    UIDrawKind kind = UIDrawKind::Rect;
    const Graphic* graphic = nullptr;
    Rect rect;
    glm::mat3 toScreen{1.0f};
    std::array<glm::vec2, 4> corners{};
    Color color; // the graphic's colour × its tint × the CanvasGroup alphas above

    // Rect items (images).
    std::string_view sprite;
    float cornerRadius = 0;
    ImageType imageType = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool fillClockwise = true;
    float fillAmount = 1;

    // Text items.
    std::span<const TextRun> runs;
    float fontSize = 0;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1;

    // A run's colour: its tag's colour (alpha multiplied by the item's) or the item's colour.
    Color RunColor(const TextRun& run) const;
    bool RunBold(const TextRun& run) const { return run.bold || fontStyle == FontStyle::Bold; }
};

struct UICanvasBatch {
    const Canvas* canvas = nullptr;
    int sortingOrder = 0;
    size_t first = 0; // into Items()
    size_t count = 0;
};

class UIRenderList {
public:
    void Build();

    const std::vector<UICanvasBatch>& Batches() const { return _batches; }
    const std::vector<UIDrawItem>& Items() const { return _items; }
    std::span<const UIDrawItem> ItemsOf(const UICanvasBatch& batch) const {
        return std::span<const UIDrawItem>(_items).subspan(batch.first, batch.count);
    }

private:
    std::vector<UICanvasBatch> _batches;
    std::vector<UIDrawItem> _items;
};

} // namespace Platform::UI
