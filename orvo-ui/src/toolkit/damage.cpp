#include "damage.hpp"

#include "blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvo::ui::tk {

namespace {

// One step of an order-dependent 64-bit hash (the finaliser of splitmix64 over the running value).
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

std::uint64_t mix_pixels(std::uint64_t h, const Pixels& p) {
    return mix(mix(h, (std::uint64_t(std::uint32_t(p.x0)) << 32) | std::uint32_t(p.y0)),
               (std::uint64_t(std::uint32_t(p.x1)) << 32) | std::uint32_t(p.y1));
}

// The hash of what a command's texture shows; nothing for a freed identifier, whose command
// draws nothing. A texture whose changes are not announced, or a GL name other than the font
// atlas, differs in every frame. An announced texture's hash leaves out its changes: the tiles
// that show its changed texels are marked apart.
std::optional<std::uint64_t> texture_key(ImTextureID texture, const FrameKey& key, const TextureRegistry& textures,
                                         std::uint64_t frame) {
    const auto id = reinterpret_cast<TextureRegistry::Id>(texture);
    if (id < (TextureRegistry::Id{1} << 32)) {
        if (texture == key.font_atlas) return mix(id, key.fonts);
        return mix(mix(id, frame), 1);
    }
    const std::optional<TextureRegistry::Content> content = textures.content(id);
    if (!content) return std::nullopt;
    if (!content->announced) return mix(mix(id, frame), 2);
    return mix(mix(id, content->name), 3);
}

// The pixels of a triangle (its vertices `v`) that may sample the texels `changed` of a `width`
// x `height` texture (bilinear filtering reads a texel beyond, and across the edges of a texture
// that wraps), within its reach `r`: the bounds of the changed box's corners, a texel wider,
// mapped from texture coordinates to pixels through the triangle's affine map, a pixel wider.
// The whole reach when the map cannot be inverted or the coordinates leave the texture (where
// wrapping repeats it).
Pixels sampling(const ImDrawVert* const v[3], const Projection& at, const Texels& changed, int width, int height,
                const Pixels& r) {
    ImVec2 p[3], t[3];
    float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (unsigned k = 0; k < 3; ++k) {
        p[k] = at.pixel(v[k]->pos);
        t[k] = {v[k]->uv.x * float(width), v[k]->uv.y * float(height)};
        u0 = std::min(u0, t[k].x), v0 = std::min(v0, t[k].y), u1 = std::max(u1, t[k].x), v1 = std::max(v1, t[k].y);
    }
    // A texture that wraps mixes its first and last texels at its edges: a box at an edge spans
    // the texture that way.
    const bool across = changed.x0 <= 0 || changed.x1 >= width, down = changed.y0 <= 0 || changed.y1 >= height;
    const float cx0 = across ? -1.0f : float(changed.x0 - 1), cy0 = down ? -1.0f : float(changed.y0 - 1);
    const float cx1 = across ? float(width + 1) : float(changed.x1 + 1);
    const float cy1 = down ? float(height + 1) : float(changed.y1 + 1);
    if (!(u0 <= u1 && v0 <= v1)) return r;
    if (u0 < 0 || v0 < 0 || u1 > float(width) || v1 > float(height)) return r;
    if (u1 < cx0 || v1 < cy0 || u0 > cx1 || v0 > cy1) return {};
    const float a = t[1].x - t[0].x, b = t[2].x - t[0].x, c = t[1].y - t[0].y, d = t[2].y - t[0].y;
    const float det = a * d - b * c;
    if (!(std::fabs(det) > 1e-6f)) return r;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const ImVec2 corner : {ImVec2(cx0, cy0), ImVec2(cx1, cy0), ImVec2(cx0, cy1), ImVec2(cx1, cy1)}) {
        // The corner in the triangle's edge coordinates, then in pixels.
        const float du = corner.x - t[0].x, dv = corner.y - t[0].y;
        const float e = (d * du - b * dv) / det, f = (a * dv - c * du) / det;
        const float x = p[0].x + e * (p[1].x - p[0].x) + f * (p[2].x - p[0].x);
        const float y = p[0].y + e * (p[1].y - p[0].y) + f * (p[2].y - p[0].y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (!(x0 <= x1 && y0 <= y1)) return r;
    return intersect(reach_of_bounds(x0, y0, x1, y1), r);
}

// The search for the fewest edits gives up after this many where it finds no equal runs.
constexpr long kGiveUpAfter = 64;

// The fewest edits (an item changed, left out or put in) that turn the `n` items before from
// `i0` into the `m` items now from `j0`, found by following the equal runs along the diagonals
// of the edit grid, one edit more at a time: calls pair(i, j) for the items kept or changed,
// alone_before(i) for those left out and alone_now(j) for those put in. False, calling
// nothing, when more than `most` edits are needed, or when the first kGiveUpAfter edits found
// hardly any equal items between them (where nearly every item changed, no script of few edits
// exists, and looking for one would cost the square of the edits).
template <class Same, class Pair, class AloneBefore, class AloneNow>
bool align_by_edits(std::size_t i0, std::size_t n, std::size_t j0, std::size_t m, std::size_t most, const Same& same,
                    const Pair& pair, const AloneBefore& alone_before, const AloneNow& alone_now) {
    // Of each edit count e and diagonal k (-e..e, items before less items now), the furthest
    // item before reached and the edit that reached it, at e * e + e + k.
    enum Edit : std::uint8_t { kStart, kChanged, kLeftOut, kPutIn };
    thread_local std::vector<long> reach;
    thread_local std::vector<Edit> edit;
    const long a = long(n), b = long(m);
    const auto slide = [&](long x, long k) {
        while (x < a && x - k < b && same(i0 + std::size_t(x), j0 + std::size_t(x - k))) ++x;
        return x;
    };
    const auto at = [](long e, long k) { return std::size_t(e * e + e + k); };
    reach.assign(1, slide(0, 0));
    edit.assign(1, kStart);
    long done = reach[0] == a && a == b ? 0 : -1;
    // How far along both sequences the search got: where nearly every item changed, the equal
    // runs add little to the two items each edit moves on.
    long along = 2 * reach[0];
    for (long e = 1; done < 0 && e <= long(most); ++e) {
        if (e >= kGiveUpAfter && along <= 2 * e + kGiveUpAfter / 4) return false;
        reach.resize(at(e, e) + 1, -1);
        edit.resize(reach.size(), kStart);
        for (long k = -e; k <= e; ++k) {
            if (k < -b || k > a) continue;
            long x = -1;
            Edit how = kStart;
            const auto from = [&](long kk) { return std::abs(kk) <= e - 1 ? reach[at(e - 1, kk)] : -1L; };
            if (const long px = from(k); px >= 0 && px < a && px - k < b) x = px + 1, how = kChanged;
            if (const long px = from(k - 1); px >= 0 && px < a && px + 1 > x) x = px + 1, how = kLeftOut;
            if (const long px = from(k + 1); px >= 0 && px - k - 1 < b && px > x) x = px, how = kPutIn;
            if (x < 0) continue;
            x = slide(x, k);
            along = std::max(along, 2 * x - k);
            reach[at(e, k)] = x;
            edit[at(e, k)] = how;
            if (x == a && x - k == b) {
                done = e;
                break;
            }
        }
    }
    if (done < 0) return false;
    // Back from the end: each diagonal's equal run, then the edit that led to it.
    long k = a - b, x = a;
    for (long e = done; e >= 0; --e) {
        const Edit how = edit[at(e, k)];
        const long start = how == kStart ? 0 : how == kPutIn ? reach[at(e - 1, k + 1)] : reach[at(e - 1, how == kChanged ? k : k - 1)] + 1;
        for (long i = start; i < x; ++i) pair(i0 + std::size_t(i), j0 + std::size_t(i - k));
        if (how == kChanged) {
            pair(i0 + std::size_t(start - 1), j0 + std::size_t(start - 1 - k));
            x = start - 1;
        } else if (how == kLeftOut) {
            alone_before(i0 + std::size_t(start - 1));
            x = start - 1, k = k - 1;
        } else if (how == kPutIn) {
            alone_now(j0 + std::size_t(start - k - 1));
            x = start, k = k + 1;
        }
    }
    return true;
}

// Between the equal runs at the start and the end, middles of more than kEditsFirst items are
// paired by the fewest edits, up to kMostEdits of them, when there are so few: finding them costs
// one comparison an item and about the square of the edits, less than weighing every place of
// insertion. Otherwise, and in smaller middles, the one place of extra items that pairs the most
// equal items is taken; in a smaller middle, when that leaves more than kFewUnequal pairs unequal,
// the fewest edits are looked for, if they are fewer.
constexpr std::size_t kEditsFirst = 64, kFewUnequal = 8, kMostEdits = 256;

// Pairs the items of two sequences, `n` before and `m` now, in order: the equal runs at the start
// and at the end and, between them, as above. Calls pair(i, j) for each pair (equal or not),
// alone_before(i) and alone_now(j) for the items left over. `same(i, j)` tells equal items.
template <class Same, class Pair, class AloneBefore, class AloneNow>
void align(std::size_t n, std::size_t m, const Same& same, const Pair& pair, const AloneBefore& alone_before,
           const AloneNow& alone_now) {
    std::size_t p = 0;
    while (p < n && p < m && same(p, p)) ++p;
    std::size_t s = 0;
    while (s < n - p && s < m - p && same(n - 1 - s, m - 1 - s)) ++s;
    for (std::size_t i = 0; i < p; ++i) pair(i, i);
    for (std::size_t i = 0; i < s; ++i) pair(n - 1 - i, m - 1 - i);
    // The middles [p, n - s) and [p, m - s).
    const std::size_t a = n - p - s, b = m - p - s;
    const bool large = a + b > kEditsFirst;
    if (large && align_by_edits(p, a, p, b, kMostEdits, same, pair, alone_before, alone_now)) return;
    // The shorter middle pairs with the longer one's items before and after its `extra` ones,
    // which start at p + q.
    const std::size_t shorter = std::min(a, b), extra = std::max(a, b) - shorter;
    const std::size_t shift_before = a > b ? extra : 0, shift_now = b > a ? extra : 0;
    std::size_t right = 0;
    for (std::size_t i = 0; i < shorter; ++i) right += !same(p + i + shift_before, p + i + shift_now);
    std::size_t left = 0, best = right, q = 0;
    if (extra > 0)
        for (std::size_t k = 1; k <= shorter; ++k) {
            left += !same(p + k - 1, p + k - 1);
            right -= !same(p + k - 1 + shift_before, p + k - 1 + shift_now);
            if (left + right < best) best = left + right, q = k;
        }
    if (!large && best > kFewUnequal &&
        align_by_edits(p, a, p, b, std::min(kMostEdits, best + extra - 1), same, pair, alone_before, alone_now))
        return;
    for (std::size_t i = 0; i < q; ++i) pair(p + i, p + i);
    for (std::size_t i = 0; i < extra; ++i) {
        if (a > b) alone_before(p + q + i);
        else alone_now(p + q + i);
    }
    for (std::size_t i = q; i < shorter; ++i) pair(p + i + shift_before, p + i + shift_now);
}

// Tiles [x0, x1) x [y0, y1), in tile units.
using Tiles = Pixels;

Tiles bounds(const Tiles& a, const Tiles& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Merges rectangles into their bounds until at most `most` are left, the pair that adds the least
// area first; a rectangle the merged bounds overlap joins them, so that they stay disjoint.
void merge_down(std::vector<Tiles>& rects, std::size_t most) {
    while (rects.size() > most) {
        std::size_t bi = 0, bj = 1;
        long best = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const long added = bounds(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
                if (best < 0 || added < best) best = added, bi = i, bj = j;
            }
        Tiles merged = bounds(rects[bi], rects[bj]);
        rects.erase(rects.begin() + std::ptrdiff_t(bj));
        rects.erase(rects.begin() + std::ptrdiff_t(bi));
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t k = 0; k < rects.size(); ++k)
                if (!intersect(rects[k], merged).empty()) {
                    merged = bounds(merged, rects[k]);
                    rects.erase(rects.begin() + std::ptrdiff_t(k));
                    grew = true;
                    break;
                }
        }
        rects.push_back(merged);
    }
}

// Changed tiles as disjoint rectangles: runs along each row, joined with the run of the same
// columns in the row above.
std::vector<Tiles> changed_rects(const std::vector<char>& differs, int columns, int rows) {
    std::vector<Tiles> rects;
    std::vector<std::size_t> open, still_open;  // rectangles ending at the row above
    for (int y = 0; y < rows; ++y) {
        still_open.clear();
        for (int x = 0; x < columns;) {
            const auto at = std::size_t(y) * std::size_t(columns);
            if (!differs[at + std::size_t(x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < columns && differs[at + std::size_t(end)]) ++end;
            const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t r) {
                return rects[r].x0 == x && rects[r].x1 == end;
            });
            if (above != open.end()) {
                rects[*above].y1 = y + 1;
                still_open.push_back(*above);
            } else {
                rects.push_back({x, y, end, y + 1});
                still_open.push_back(rects.size() - 1);
            }
            x = end;
        }
        open.swap(still_open);
    }
    return rects;
}

// A frame with this share of its pixels changed is drawn whole: cutting it up would save little.
constexpr long kWholeShareNumerator = 3, kWholeShareDenominator = 4;

}  // namespace

FrameKey FrameKey::of(const ImDrawData& data, int width, int height, const std::array<float, 4>& clear,
                      ImTextureID font_atlas, std::uint64_t fonts) {
    return {width,
            height,
            clear,
            {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y, data.FramebufferScale.x,
             data.FramebufferScale.y},
            font_atlas,
            fonts};
}

bool Damage::read(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures, const Pixels& frame) {
    Frame& now = *now_;
    now.clear();
    const std::size_t lists = std::size_t(std::max(0, data.CmdListsCount));
    if (now.lists.size() < lists) now.lists.resize(lists);
    std::uint64_t state = 0;  // what the draw callbacks so far set
    for (std::size_t l = 0; l < lists; ++l) {
        const ImDrawList& source = *data.CmdLists[l];
        List& list = now.lists[l];
        list.source = &source;
        list.vertices.assign(source.VtxBuffer.begin(), source.VtxBuffer.end());
        list.indices.assign(source.IdxBuffer.begin(), source.IdxBuffer.end());
        list.first = now.commands.size();
        now.list_count = l + 1;
        for (const ImDrawCmd& cmd : source.CmdBuffer) {
            Command c;
            c.idx_offset = cmd.IdxOffset;
            c.vtx_offset = cmd.VtxOffset;
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) state = 0;
                else if (is_blend_callback(cmd.UserCallback)) state = mix(state, reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
                else return false;
                c.key = reinterpret_cast<std::uintptr_t>(cmd.UserCallback);
                now.commands.push_back(c);
                continue;
            }
            const std::optional<Pixels> scissor = cmd.ElemCount > 0 ? at_.scissor(cmd.ClipRect) : std::nullopt;
            const Pixels box = scissor ? intersect(*scissor, frame) : Pixels{};
            const std::optional<std::uint64_t> texture =
                box.empty() ? std::nullopt : texture_key(cmd.TextureId, key, textures, frame_);
            if (texture) {
                c.key = mix(mix_pixels(*texture, box), state);
                c.box = box;
                c.drawn = true;
                c.first = unsigned(now.reaches.size());
                c.count = cmd.ElemCount / 3;
                now.reaches.resize(now.reaches.size() + c.count);
                if (Written w = written_since(cmd.TextureId, textures); w.any)
                    written_.emplace_back(now.commands.size(), std::move(w));
            }
            now.commands.push_back(c);
        }
        list.count = now.commands.size() - list.first;
    }
    return true;
}

namespace {

const ImDrawVert& vertex_of(const std::vector<ImDrawVert>& vertices, const std::vector<ImDrawIdx>& indices,
                            unsigned vtx_offset, unsigned index) {
    return vertices[vtx_offset + indices[index]];
}

bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
    static_assert(sizeof(ImDrawVert) == 20);
    std::uint64_t a0, a1, b0, b1;
    std::uint32_t a2, b2;
    const char* pa = reinterpret_cast<const char*>(&a);
    const char* pb = reinterpret_cast<const char*>(&b);
    std::memcpy(&a0, pa, 8), std::memcpy(&a1, pa + 8, 8), std::memcpy(&a2, pa + 16, 4);
    std::memcpy(&b0, pb, 8), std::memcpy(&b1, pb + 8, 8), std::memcpy(&b2, pb + 16, 4);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}

}  // namespace

// Their indices the same apart from where the vertices start, and the vertices from the first to
// the last one they use the same bytes.
bool Damage::same_vertices(const List& lb, const Command& before, const List& ln, const Command& now) {
    const std::size_t n = std::size_t(now.count) * 3;
    if (n == 0) return true;
    const ImDrawIdx* bi = lb.indices.data() + before.idx_offset;
    const ImDrawIdx* ni = ln.indices.data() + now.idx_offset;
    const unsigned bmin = *std::min_element(bi, bi + n), nmin = *std::min_element(ni, ni + n);
    unsigned span = 0, differ = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned b = unsigned(bi[k]) - bmin, m = unsigned(ni[k]) - nmin;
        differ |= b ^ m;
        span = std::max(span, b);
    }
    if (differ != 0) return false;
    return std::memcmp(lb.vertices.data() + before.vtx_offset + bmin, ln.vertices.data() + now.vtx_offset + nmin,
                       (std::size_t(span) + 1) * sizeof(ImDrawVert)) == 0;
}

Pixels Damage::reach_now(const List& list, const Command& command, unsigned triangle) const {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (unsigned k = 0; k < 3; ++k) {
        const ImVec2 p =
            at_.pixel(vertex_of(list.vertices, list.indices, command.vtx_offset, command.idx_offset + 3 * triangle + k).pos);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return reach_of_bounds(x0, y0, x1, y1);
}

void Damage::mark(const Pixels& reach, const Pixels& box) {
    const Pixels r = intersect(reach, box);
    if (r.empty()) return;
    for (int ty = r.y0 / kTile; ty <= (r.y1 - 1) / kTile; ++ty)
        for (int tx = r.x0 / kTile; tx <= (r.x1 - 1) / kTile; ++tx)
            differs_[std::size_t(ty) * std::size_t(columns_) + std::size_t(tx)] = 1;
}

// Every tile the command's triangles reach (their reaches known).
void Damage::mark_all(const Frame& frame, const Command& command) {
    for (unsigned t = 0; t < command.count; ++t) mark(frame.reaches[command.first + t], command.box);
}

void Damage::reach_all(const List& list, const Command& command) {
    for (unsigned t = 0; t < command.count; ++t) now_->reaches[command.first + t] = reach_now(list, command, t);
}

void Damage::pair_triangles(const List& lb, const Command& before, const List& ln, const Command& now) {
    if (before.count == now.count && same_vertices(lb, before, ln, now)) {
        std::copy_n(before_->reaches.begin() + before.first, now.count, now_->reaches.begin() + now.first);
        return;
    }
    const auto same = [&](std::size_t i, std::size_t j) {
        for (unsigned k = 0; k < 3; ++k) {
            const ImDrawVert& a = vertex_of(lb.vertices, lb.indices, before.vtx_offset, before.idx_offset + unsigned(3 * i + k));
            const ImDrawVert& b = vertex_of(ln.vertices, ln.indices, now.vtx_offset, now.idx_offset + unsigned(3 * j + k));
            if (!same_vertex(a, b)) return false;
        }
        return true;
    };
    const auto alone_before = [&](std::size_t i) { mark(before_->reaches[before.first + i], before.box); };
    const auto alone_now = [&](std::size_t j) {
        Pixels& r = now_->reaches[now.first + j];
        r = reach_now(ln, now, unsigned(j));
        mark(r, now.box);
    };
    align(
        before.count, now.count, same,
        [&](std::size_t i, std::size_t j) {
            if (same(i, j)) {
                now_->reaches[now.first + j] = before_->reaches[before.first + i];
            } else {
                alone_before(i);
                alone_now(j);
            }
        },
        alone_before, alone_now);
}

void Damage::pair_commands(const List& before, const List& now) {
    const Command* b = before_->commands.data() + before.first;
    const Command* n = now_->commands.data() + now.first;
    const auto alone_before = [&](std::size_t i) {
        if (b[i].drawn) mark_all(*before_, b[i]);
    };
    const auto alone_now = [&](std::size_t j) {
        if (!n[j].drawn) return;
        reach_all(now, n[j]);
        mark_all(*now_, n[j]);
    };
    const auto same = [&](std::size_t i, std::size_t j) { return b[i].key == n[j].key && b[i].drawn == n[j].drawn; };
    align(
        before.count, now.count, same,
        [&](std::size_t i, std::size_t j) {
            if (!same(i, j)) {
                alone_before(i);
                alone_now(j);
            } else if (n[j].drawn) {
                pair_triangles(before, b[i], now, n[j]);
            }
        },
        alone_before, alone_now);
}

void Damage::pair_lists() {
    const std::vector<List>& b = before_->lists;
    const std::vector<List>& n = now_->lists;
    const auto alone_before = [&](std::size_t i) {
        for (std::size_t k = 0; k < b[i].count; ++k)
            if (const Command& c = before_->commands[b[i].first + k]; c.drawn) mark_all(*before_, c);
    };
    const auto alone_now = [&](std::size_t j) {
        for (std::size_t k = 0; k < n[j].count; ++k) {
            const Command& c = now_->commands[n[j].first + k];
            if (!c.drawn) continue;
            reach_all(n[j], c);
            mark_all(*now_, c);
        }
    };
    const auto same = [&](std::size_t i, std::size_t j) { return b[i].source == n[j].source; };
    align(
        before_->list_count, now_->list_count, same,
        [&](std::size_t i, std::size_t j) {
            if (same(i, j)) {
                pair_commands(b[i], n[j]);
            } else {
                alone_before(i);
                alone_now(j);
            }
        },
        alone_before, alone_now);
}

std::vector<Pixels> Damage::changed(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures) {
    ++frame_;
    const Pixels frame{0, 0, key.width, key.height};
    if (frame.empty()) {
        known_ = false;
        return {};
    }
    columns_ = (key.width + kTile - 1) / kTile;
    const int rows = (key.height + kTile - 1) / kTile;
    differs_.assign(std::size_t(columns_) * std::size_t(rows), 0);
    next_generations_.clear();
    written_.clear();
    at_ = Projection::of(data);
    // A callback of unknown effect may draw anything: this frame is drawn whole, and the next one
    // cannot be compared with it.
    const bool readable = read(data, key, textures, frame);
    std::vector<Pixels> out;
    if (readable && known_ && key == key_) {
        pair_lists();
        for (const auto& [index, written] : written_) {
            const Command& c = now_->commands[index];
            const List* list = nullptr;
            for (std::size_t l = 0; l < now_->list_count && list == nullptr; ++l)
                if (index < now_->lists[l].first + now_->lists[l].count) list = &now_->lists[l];
            for (unsigned t = 0; t < c.count; ++t) {
                const Pixels r = intersect(now_->reaches[c.first + t], c.box);
                if (r.empty()) continue;
                const ImDrawVert* v[3];
                for (unsigned k = 0; k < 3; ++k)
                    v[k] = &vertex_of(list->vertices, list->indices, c.vtx_offset, c.idx_offset + 3 * t + k);
                mark(written.texels ? sampling(v, at_, *written.texels, written.width, written.height, r) : r, frame);
            }
        }
        std::vector<Tiles> rects = changed_rects(differs_, columns_, rows);
        merge_down(rects, kMaxRects);
        long area = 0;
        for (const Tiles& t : rects) {
            const Pixels p = intersect({t.x0 * kTile, t.y0 * kTile, t.x1 * kTile, t.y1 * kTile}, frame);
            area += p.area();
            out.push_back(p);
        }
        if (area * kWholeShareDenominator >= frame.area() * kWholeShareNumerator) out.assign(1, frame);
    } else {
        if (readable)
            for (std::size_t l = 0; l < now_->list_count; ++l) {
                const List& list = now_->lists[l];
                for (std::size_t k = 0; k < list.count; ++k) {
                    const Command& c = now_->commands[list.first + k];
                    if (c.drawn) reach_all(list, c);
                }
            }
        out.assign(1, frame);
    }
    std::swap(before_, now_);
    generations_.swap(next_generations_);
    key_ = key;
    known_ = readable;
    return out;
}

Damage::Written Damage::written_since(ImTextureID texture, const TextureRegistry& textures) {
    const auto id = reinterpret_cast<TextureRegistry::Id>(texture);
    if (id < (TextureRegistry::Id{1} << 32)) return {};
    const std::optional<TextureRegistry::Content> content = textures.content(id);
    if (!content || !content->announced) return {};
    next_generations_[id] = content->generation;
    // A texture the previous frame did not draw changes the hash of every tile it reaches now.
    const auto before = generations_.find(id);
    if (before == generations_.end() || before->second == content->generation) return {};
    Written out{true, textures.changed_between(id, before->second, content->generation), content->width,
                content->height};
    if (out.texels && out.texels->empty()) out.any = false;
    return out;
}

bool Damage::restrict_to(ImDrawData& data, const std::vector<Pixels>& rects) {
    // The frame changed() read last.
    const Frame& f = *before_;
    if (!known_ || f.list_count != std::size_t(std::max(0, data.CmdListsCount))) return false;
    for (std::size_t l = 0; l < f.list_count; ++l)
        if (f.lists[l].source != data.CmdLists[l] || f.lists[l].count != std::size_t(data.CmdLists[l]->CmdBuffer.Size))
            return false;
    const Projection at = Projection::of(data);
    std::array<std::optional<ImVec4>, kMaxRects> rect_clips;
    if (rects.size() > rect_clips.size()) return false;
    for (std::size_t r = 0; r < rects.size(); ++r) rect_clips[r] = at.clip_of(rects[r]);
    if (kept_commands_.size() < f.list_count) kept_commands_.resize(f.list_count);
    if (kept_indices_.size() < f.list_count) kept_indices_.resize(f.list_count);
    for (std::size_t l = 0; l < f.list_count; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        const List& kept = f.lists[l];
        ImVector<ImDrawCmd>& cmds = kept_commands_[l];
        ImVector<ImDrawIdx>& idx = kept_indices_[l];
        cmds.resize(0);
        idx.resize(0);
        Pixels last_clip;  // of the last command added, when it draws
        // The part of the command `k` that reaches the rectangle `r`.
        const auto add = [&](int k, std::size_t r) {
            const ImDrawCmd& cmd = list.CmdBuffer[k];
            const Command& c = f.commands[kept.first + std::size_t(k)];
            const Pixels box = intersect(c.box, rects[r]);
            if (box.empty()) return true;
            const int first = idx.Size;
            bool inside = true;
            for (unsigned t = 0; t < c.count; ++t) {
                const Pixels reach = intersect(f.reaches[c.first + t], rects[r]);
                if (intersect(reach, box).empty()) continue;
                inside = inside && contains(c.box, reach);
                const ImDrawIdx* from = &list.IdxBuffer.Data[cmd.IdxOffset + 3 * t];
                idx.push_back(from[0]);
                idx.push_back(from[1]);
                idx.push_back(from[2]);
            }
            if (idx.Size == first) return true;
            const bool whole_rect = inside && rect_clips[r].has_value();
            const Pixels clip_pixels = whole_rect ? rects[r] : box;
            std::optional<ImVec4> clip = whole_rect ? rect_clips[r] : at.clip_of(box);
            if (!clip) return false;
            if (!cmds.empty()) {
                ImDrawCmd& last = cmds.back();
                if (last.UserCallback == nullptr && last.TextureId == cmd.TextureId && last.VtxOffset == cmd.VtxOffset &&
                    last_clip == clip_pixels && int(last.IdxOffset + last.ElemCount) == first) {
                    last.ElemCount += unsigned(idx.Size - first);
                    return true;
                }
            }
            ImDrawCmd part = cmd;
            part.ClipRect = *clip;
            part.IdxOffset = unsigned(first);
            part.ElemCount = unsigned(idx.Size - first);
            cmds.push_back(part);
            last_clip = clip_pixels;
            return true;
        };
        bool callbacks = false;
        for (const ImDrawCmd& cmd : list.CmdBuffer) callbacks = callbacks || cmd.UserCallback != nullptr;
        if (!callbacks) {
            // What one rectangle shows does not depend on what is drawn in the others.
            for (std::size_t r = 0; r < rects.size(); ++r)
                for (int k = 0; k < list.CmdBuffer.Size; ++k)
                    if (f.commands[kept.first + std::size_t(k)].drawn && !add(k, r)) return false;
        } else {
            for (int k = 0; k < list.CmdBuffer.Size; ++k) {
                const ImDrawCmd& cmd = list.CmdBuffer[k];
                if (cmd.UserCallback != nullptr) {
                    cmds.push_back(cmd);
                    continue;
                }
                if (!f.commands[kept.first + std::size_t(k)].drawn) continue;
                for (std::size_t r = 0; r < rects.size(); ++r)
                    if (!add(k, r)) return false;
            }
        }
    }
    int total_indices = 0;
    for (std::size_t l = 0; l < f.list_count; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        list.CmdBuffer.swap(kept_commands_[l]);
        list.IdxBuffer.swap(kept_indices_[l]);
        total_indices += list.IdxBuffer.Size;
    }
    data.TotalIdxCount = total_indices;
    return true;
}

}  // namespace orvo::ui::tk
