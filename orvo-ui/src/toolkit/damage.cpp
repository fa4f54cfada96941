#include "damage.hpp"

#include "blend.hpp"

#include <algorithm>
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

std::uint64_t bits(ImVec2 v) {
    std::uint64_t out = 0;
    std::memcpy(&out, &v, sizeof out);
    return out;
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

// The pixels of a triangle that may sample the texels `changed` of a `width` x `height` texture
// (bilinear filtering reads a texel beyond, and across the edges of a texture that wraps),
// within its reach `r`: the bounds of the changed
// box's corners, a texel wider, mapped from texture coordinates to pixels through the
// triangle's affine map, a pixel wider. The whole reach when the map cannot be inverted or the
// coordinates leave the texture (where wrapping repeats it).
Pixels sampling(const ImDrawList& list, const ImDrawCmd& cmd, const Projection& at, unsigned first,
                const Texels& changed, int width, int height, const Pixels& r) {
    ImVec2 p[3], t[3];
    float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (unsigned k = 0; k < 3; ++k) {
        const ImDrawVert& v = vertex(list, cmd, first + k);
        p[k] = at.pixel(v.pos);
        t[k] = {v.uv.x * float(width), v.uv.y * float(height)};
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
    constexpr float kFar = 1 << 24;
    const auto clamp = [&](float v) { return std::clamp(v, -kFar, kFar); };
    return intersect({int(std::floor(clamp(x0))) - 1, int(std::floor(clamp(y0))) - 1, int(std::ceil(clamp(x1))) + 1,
                      int(std::ceil(clamp(y1))) + 1},
                     r);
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

std::vector<Pixels> Damage::changed(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures) {
    ++frame_;
    const Pixels frame{0, 0, key.width, key.height};
    if (frame.empty()) {
        known_ = false;
        return {};
    }
    const int columns = (key.width + kTile - 1) / kTile, rows = (key.height + kTile - 1) / kTile;
    next_.assign(std::size_t(columns) * std::size_t(rows), 0);
    differs_.assign(next_.size(), 0);
    next_generations_.clear();
    const Projection at = Projection::of(data);
    bool unknown_effect = false;
    std::uint64_t state = 0;  // what the draw callbacks so far set
    for (int l = 0; l < data.CmdListsCount && !unknown_effect; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    state = 0;
                } else if (is_blend_callback(cmd.UserCallback)) {
                    state = mix(state, reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
                } else {
                    unknown_effect = true;
                    break;
                }
                continue;
            }
            if (cmd.ElemCount == 0) continue;
            const std::optional<Pixels> scissor = at.scissor(cmd.ClipRect);
            if (!scissor) continue;
            const Pixels box = intersect(*scissor, frame);
            if (box.empty()) continue;
            const std::optional<std::uint64_t> texture = texture_key(cmd.TextureId, key, textures, frame_);
            if (!texture) continue;
            const std::uint64_t command = mix(mix_pixels(*texture, box), state);
            const Written written = written_since(cmd.TextureId, textures);
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const Pixels r = intersect(reach(list, cmd, at, i, 3), box);
                if (r.empty()) continue;
                if (written.any) {
                    const Pixels s = written.texels ? sampling(list, cmd, at, i, *written.texels, written.width,
                                                               written.height, r)
                                                    : r;
                    if (!s.empty())
                        for (int ty = s.y0 / kTile; ty <= (s.y1 - 1) / kTile; ++ty)
                            for (int tx = s.x0 / kTile; tx <= (s.x1 - 1) / kTile; ++tx)
                                differs_[std::size_t(ty) * std::size_t(columns) + std::size_t(tx)] = 1;
                }
                std::uint64_t h = command;
                for (unsigned k = 0; k < 3; ++k) {
                    const ImDrawVert& v = vertex(list, cmd, i + k);
                    h = mix(mix(mix(h, bits(v.pos)), bits(v.uv)), v.col);
                }
                for (int ty = r.y0 / kTile; ty <= (r.y1 - 1) / kTile; ++ty)
                    for (int tx = r.x0 / kTile; tx <= (r.x1 - 1) / kTile; ++tx) {
                        std::uint64_t& tile = next_[std::size_t(ty) * std::size_t(columns) + std::size_t(tx)];
                        tile = mix(tile, h);
                    }
            }
        }
    }
    const bool comparable = known_ && key == key_ && !unknown_effect;
    std::vector<Pixels> out;
    if (comparable) {
        for (std::size_t t = 0; t < next_.size(); ++t) differs_[t] = differs_[t] || tiles_[t] != next_[t];
        std::vector<Tiles> rects = changed_rects(differs_, columns, rows);
        merge_down(rects, kMaxRects);
        long area = 0;
        for (const Tiles& t : rects) {
            const Pixels p = intersect({t.x0 * kTile, t.y0 * kTile, t.x1 * kTile, t.y1 * kTile}, frame);
            area += p.area();
            out.push_back(p);
        }
        if (area * kWholeShareDenominator >= frame.area() * kWholeShareNumerator) out.assign(1, frame);
    } else {
        out.assign(1, frame);
    }
    tiles_.swap(next_);
    generations_.swap(next_generations_);
    key_ = key;
    // A callback of unknown effect may draw anything: the next frame cannot be compared with this one.
    known_ = !unknown_effect;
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

bool restrict_to(ImDrawData& data, const std::vector<Pixels>& rects) {
    const Projection at = Projection::of(data);
    const Pixels frame = Projection::frame_of(data);
    std::vector<ImVector<ImDrawCmd>> commands(std::size_t(std::max(0, data.CmdListsCount)));
    std::vector<ImVector<ImDrawIdx>> indices(commands.size());
    std::vector<Pixels> reaches;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        ImVector<ImDrawCmd>& cmds = commands[std::size_t(l)];
        ImVector<ImDrawIdx>& idx = indices[std::size_t(l)];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                cmds.push_back(cmd);
                continue;
            }
            if (cmd.ElemCount == 0) continue;
            const std::optional<Pixels> scissor = at.scissor(cmd.ClipRect);
            if (!scissor) continue;
            reaches.clear();
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) reaches.push_back(reach(list, cmd, at, i, 3));
            for (const Pixels& rect : rects) {
                const Pixels box = intersect(intersect(*scissor, rect), frame);
                if (box.empty()) continue;
                const unsigned first = unsigned(idx.Size);
                for (std::size_t t = 0; t < reaches.size(); ++t) {
                    if (intersect(reaches[t], box).empty()) continue;
                    for (unsigned k = 0; k < 3; ++k) idx.push_back(list.IdxBuffer[int(cmd.IdxOffset + 3 * t + k)]);
                }
                if (unsigned(idx.Size) == first) continue;
                const std::optional<ImVec4> clip = at.clip_of(box);
                if (!clip) return false;
                ImDrawCmd part = cmd;
                part.ClipRect = *clip;
                part.IdxOffset = first;
                part.ElemCount = unsigned(idx.Size) - first;
                cmds.push_back(part);
            }
        }
    }
    int total_indices = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        list.CmdBuffer.swap(commands[std::size_t(l)]);
        list.IdxBuffer.swap(indices[std::size_t(l)]);
        total_indices += list.IdxBuffer.Size;
    }
    data.TotalIdxCount = total_indices;
    return true;
}

}  // namespace orvo::ui::tk
