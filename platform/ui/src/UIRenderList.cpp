/*
 * Flattens the walked canvases into one list of draw items, plus batches that mark each canvas's
 * slice of it. Build lets the selectables set their tints, walks the canvases into a shared
 * scratch object, then copies out of each entry what a renderer needs, with colours, corners and
 * text runs already resolved. Both lists are cleared on every call, so references into them last
 * only until the next Build.
 */
#include "platform/ui/UIRenderList.h"

#include "CanvasLayout.h"
#include "platform/ui/Selectable.h"

namespace Platform::UI {

namespace {
Color Modulate(const Color& c, const Color& tint, float alpha) {
    return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a * alpha};
}
} // namespace

Color UIDrawItem::RunColor(const TextRun& run) const {
    if (!run.color) return color;
    // The run's own colour replaces the item's red, green and blue but still fades with the item's
    // alpha: a run at 0.5 in an item at 0.5 gives 0.25.
    return {run.color->r, run.color->g, run.color->b, run.color->a * color.a};
}

void UIRenderList::Build() {
    // Has to come first, because the loop below reads the TintColor values that this call sets.
    Selectable::ApplyAllTransitions();
    Detail::CanvasWalk& walk = Detail::SharedWalk();
    Detail::WalkCanvases(walk);
    _batches.clear();
    _items.clear();
    for (const Detail::DrawBatch& b : walk.batches) {
        UICanvasBatch batch;
        batch.canvas = b.canvas;
        batch.sortingOrder = b.sortingOrder;
        batch.first = _items.size();
        for (uint32_t i = b.first; i < b.first + b.count; ++i) {
            const Detail::DrawEntry& e = walk.entries[i];
            UIDrawItem item;
            item.graphic = e.graphic;
            item.rect = e.rect;
            item.toScreen = e.toScreen;
            item.corners = Detail::Corners(e.toScreen, e.rect);
            item.color = Modulate(e.graphic->GraphicColor(), e.graphic->TintColor(), e.alpha);
            if (const auto* image = dynamic_cast<const Image*>(e.graphic)) {
                item.kind = UIDrawKind::Rect;
                item.sprite = image->sprite;
                item.cornerRadius = image->cornerRadius;
                item.imageType = image->type;
                item.fillMethod = image->fillMethod;
                item.fillOrigin = image->fillOrigin;
                item.fillClockwise = image->fillClockwise;
                item.fillAmount = image->type == ImageType::Filled ? image->FillAmount() : 1.0f;
            } else if (const auto* text = dynamic_cast<const Text*>(e.graphic)) {
                item.kind = UIDrawKind::Text;
                item.runs = text->Runs();
                item.fontSize = static_cast<float>(text->fontSize);
                item.fontStyle = text->fontStyle;
                item.alignment = text->alignment;
                item.horizontalOverflow = text->horizontalOverflow;
                item.verticalOverflow = text->verticalOverflow;
                item.lineSpacing = text->lineSpacing;
            } else {
                continue; // a graphic kind the renderer does not know
            }
            _items.push_back(item);
        }
        // Taken from the items really added, as skipped entries make b.count too high: five
        // entries with one of an unknown kind give 4.
        batch.count = _items.size() - batch.first;
        _batches.push_back(batch);
    }
}

} // namespace Platform::UI
