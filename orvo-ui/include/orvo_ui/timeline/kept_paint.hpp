#pragma once
// A lane that paints the same in many frames (standing still, or playing at a
// high zoom) can add the vertices it added before instead of building them
// again. What a paint added to one draw command of a list is kept with the
// list's settings that its primitives depend on; the caller keeps with it
// whatever else the paint depended on and compares that.

#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::ui::timeline {

struct KeptVertices {
    // The list's settings the primitives depend on.
    const ImDrawListSharedData* shared = nullptr;
    ImVec2 white_uv;
    ImDrawListFlags flags = 0;
    float fringe = 0;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;  // from the first vertex

    // Whether adding them to this list gives what painting them again would:
    // the same settings, and room left in the current command's indices.
    bool fit(const ImDrawList& list) const;
    // Adds them to the list's current draw command.
    void add_to(ImDrawList& list) const;
};

// Runs `paint` on the list and gives what it added; none when that spread
// over more than one draw command (a clip change, or the indices overflowed).
std::optional<KeptVertices> keep_vertices(ImDrawList& list, const std::function<void()>& paint);

// What a lane's items painted and recorded in a frame in which none of them
// could take input, with what that depended on (`key`) and the area the items
// covered.
template <class Key>
struct KeptItems {
    Key key;
    std::optional<tk::Rect> area;
    KeptVertices painted;
    std::vector<tk::AccessInfo> records;
};

// What painting a lane's items reports: whether what it did may be kept (no
// item took input, nothing depended on more than the key), and the area its
// items covered (none when no item was in sight).
struct ItemsPainted {
    bool keep = false;
    std::optional<tk::Rect> area;
};

// Adds the vertices and widget records kept under `temp_key` again when they
// were kept with an equal key and no item in their area can take input in
// this frame (a standing frame paints and records the same thousands of
// items); otherwise runs `paint`, which paints into the ui's painter and
// records the items, and keeps what it did when it says so. `key` must hold
// everything the painting and the records depend on besides the reach.
template <class Key>
void paint_items_again(tk::Ui& ui, std::string_view temp_key, Key key, const Reach& reach,
                       const std::function<ItemsPainted()>& paint) {
    tk::Context& ctx = ui.ctx();
    ImDrawList& list = *ui.painter();
    if (auto kept = ctx.temp<KeptItems<Key>>(temp_key);
        kept && kept->key == key && (!kept->area || reach.away_from(*kept->area)) && kept->painted.fit(list)) {
        kept->painted.add_to(list);
        for (const tk::AccessInfo& record : kept->records) ctx.record_access(record);
        return;
    }
    const std::size_t first_record = ctx.access_records().size();
    ItemsPainted result;
    std::optional<KeptVertices> painted = keep_vertices(list, [&] { result = paint(); });
    if (!painted || !result.keep) {
        ctx.set_temp<KeptItems<Key>>(temp_key, nullptr);
        return;
    }
    auto made = std::make_shared<KeptItems<Key>>();
    made->key = std::move(key);
    made->area = result.area;
    made->painted = std::move(*painted);
    made->records.assign(ctx.access_records().begin() + std::ptrdiff_t(first_record), ctx.access_records().end());
    ctx.set_temp<KeptItems<Key>>(temp_key, made);
}

}  // namespace orvo::ui::timeline
