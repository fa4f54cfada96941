#include "covered.hpp"

#include "pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvo::ui::tk {

namespace {

// Images smaller than this (in pixels) cut nothing: the extra commands would cost more.
constexpr long kMinCoveredPixels = 4096;
// Rectangles a command may become before it is left whole.
constexpr std::size_t kMaxBands = 16;
// How far inside the quad's edges a pixel centre must be to count as covered: vertices are
// snapped to the rasteriser's subpixel grid after the projection's rounding.
constexpr float kEdgeMargin = 1.0f / 64;

// The pixels a command surely replaces: one quad of an opaque texture at full alpha, as ImGui's
// AddImage makes it (corners a, b, c, d clockwise from the top left; triangles abc and acd), whose
// pixel centres lie inside it by the margin, within its scissor.
std::optional<Pixels> covered_by(const ImDrawList& list, const ImDrawCmd& cmd, const TextureRegistry& textures,
                                 const Projection& at, const Pixels& frame) {
    if (cmd.UserCallback != nullptr || cmd.ElemCount != 6) return std::nullopt;
    if (!textures.opaque_native(unsigned(reinterpret_cast<std::uintptr_t>(cmd.TextureId)))) return std::nullopt;
    const ImDrawIdx* idx = &list.IdxBuffer[int(cmd.IdxOffset)];
    if (idx[3] != idx[0] || idx[4] != idx[2]) return std::nullopt;
    const ImDrawVert &a = vertex(list, cmd, 0), &b = vertex(list, cmd, 1), &c = vertex(list, cmd, 2),
                     &d = vertex(list, cmd, 5);
    if ((a.col & b.col & c.col & d.col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return std::nullopt;
    if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return std::nullopt;
    const ImVec2 p0 = at.pixel(a.pos), p1 = at.pixel(c.pos);
    if (!(p0.x < p1.x && p0.y < p1.y)) return std::nullopt;
    // Columns x whose centre x + 0.5 lies in (p0.x + margin, p1.x - margin); rows likewise.
    const Pixels inside{int(std::floor(p0.x + kEdgeMargin - 0.5f)) + 1, int(std::floor(p0.y + kEdgeMargin - 0.5f)) + 1,
                        int(std::ceil(p1.x - kEdgeMargin - 0.5f)), int(std::ceil(p1.y - kEdgeMargin - 0.5f))};
    const std::optional<Pixels> scissor = at.scissor(cmd.ClipRect);
    if (!scissor) return std::nullopt;
    const Pixels r = intersect(intersect(inside, *scissor), frame);
    if (r.empty() || long(r.x1 - r.x0) * long(r.y1 - r.y0) < kMinCoveredPixels) return std::nullopt;
    return r;
}

// The parts of `from` outside `hole`: the rows above and below it, and beside it on its rows.
void subtract(const Pixels& from, const Pixels& hole, std::vector<Pixels>& out) {
    const Pixels h = intersect(from, hole);
    if (h.empty()) {
        out.push_back(from);
        return;
    }
    const Pixels parts[] = {{from.x0, from.y0, from.x1, h.y0},
                            {from.x0, h.y1, from.x1, from.y1},
                            {from.x0, h.y0, h.x0, h.y1},
                            {h.x1, h.y0, from.x1, h.y1}};
    for (const Pixels& p : parts)
        if (!p.empty()) out.push_back(p);
}

struct Cover {
    int list = 0;
    int command = 0;
    Pixels pixels;
};

}  // namespace

void cut_covered(ImDrawData* data, const TextureRegistry& textures) {
    if (data == nullptr) return;
    const Projection at = Projection::of(*data);
    const Pixels frame = Projection::frame_of(*data);
    if (frame.empty()) return;
    std::vector<Cover> covers;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        for (int k = 0; k < list.CmdBuffer.Size; ++k)
            if (const auto r = covered_by(list, list.CmdBuffer[k], textures, at, frame)) covers.push_back({l, k, *r});
    }
    if (covers.empty()) return;

    std::vector<Pixels> bands, next;
    ImVector<ImDrawCmd> out;
    for (int l = 0; l < data->CmdListsCount && l <= covers.back().list; ++l) {
        ImDrawList& list = *data->CmdLists[l];
        out.resize(0);
        bool changed = false;
        for (int k = 0; k < list.CmdBuffer.Size; ++k) {
            const ImDrawCmd& cmd = list.CmdBuffer[k];
            const auto later = std::find_if(covers.begin(), covers.end(), [&](const Cover& c) {
                return c.list > l || (c.list == l && c.command > k);
            });
            const std::optional<Pixels> scissor =
                cmd.UserCallback == nullptr && cmd.ElemCount > 0 ? at.scissor(cmd.ClipRect) : std::nullopt;
            bool hit = false;
            for (auto c = later; c != covers.end() && scissor && !hit; ++c) hit = !intersect(*scissor, c->pixels).empty();
            if (!hit) {
                out.push_back(cmd);
                continue;
            }
            // What is left of the scissor, within the triangles' reach, after every later image.
            bands.assign(1, intersect(*scissor, reach(list, cmd, at, 0, cmd.ElemCount)));
            if (bands.front().empty()) bands.clear();
            for (auto c = later; c != covers.end() && bands.size() <= kMaxBands; ++c) {
                next.clear();
                for (const Pixels& b : bands) subtract(b, c->pixels, next);
                bands.swap(next);
            }
            // No band left: the command draws nothing that stays.
            std::vector<ImVec4> clips;
            for (const Pixels& b : bands) {
                const std::optional<ImVec4> clip = at.clip_of(b);
                if (!clip) break;
                clips.push_back(*clip);
            }
            if (bands.size() > kMaxBands || clips.size() != bands.size()) {
                out.push_back(cmd);  // left whole: always the same picture
                continue;
            }
            changed = true;
            for (const ImVec4& clip : clips) {
                ImDrawCmd part = cmd;
                part.ClipRect = clip;
                out.push_back(part);
            }
        }
        if (changed) list.CmdBuffer.swap(out);
    }
}

}  // namespace orvo::ui::tk
