#include "orvo_ui/timeline/kept_paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>

namespace orvo::ui::timeline {

bool KeptVertices::fit(const ImDrawList& list) const {
    const bool room = sizeof(ImDrawIdx) > 2 || std::size_t(list._VtxCurrentIdx) + vertices.size() < (std::size_t{1} << 16);
    return room && shared == list._Data && white_uv.x == list._Data->TexUvWhitePixel.x &&
           white_uv.y == list._Data->TexUvWhitePixel.y && flags == list.Flags && fringe == list._FringeScale;
}

void KeptVertices::add_to(ImDrawList& list) const {
    const int nv = int(vertices.size()), ni = int(indices.size());
    if (ni == 0) return;
    const unsigned base = list._VtxCurrentIdx;
    list.PrimReserve(ni, nv);
    std::copy(vertices.begin(), vertices.end(), list._VtxWritePtr);
    for (int i = 0; i < ni; ++i) list._IdxWritePtr[i] = ImDrawIdx(base + indices[std::size_t(i)]);
    list._VtxWritePtr += nv;
    list._IdxWritePtr += ni;
    list._VtxCurrentIdx += unsigned(nv);
}

std::optional<KeptVertices> keep_vertices(ImDrawList& list, const std::function<void()>& paint) {
    const int commands = list.CmdBuffer.Size;
    const unsigned vtx_offset = list._CmdHeader.VtxOffset;
    const int first_vertex = list.VtxBuffer.Size, first_index = list.IdxBuffer.Size;
    const unsigned base = list._VtxCurrentIdx;
    paint();
    if (list.CmdBuffer.Size != commands || list._CmdHeader.VtxOffset != vtx_offset) return std::nullopt;
    KeptVertices kept;
    kept.shared = list._Data;
    kept.white_uv = list._Data->TexUvWhitePixel;
    kept.flags = list.Flags;
    kept.fringe = list._FringeScale;
    kept.vertices.assign(list.VtxBuffer.Data + first_vertex, list.VtxBuffer.Data + list.VtxBuffer.Size);
    kept.indices.reserve(std::size_t(list.IdxBuffer.Size - first_index));
    for (int i = first_index; i < list.IdxBuffer.Size; ++i) kept.indices.push_back(ImDrawIdx(list.IdxBuffer.Data[i] - base));
    return kept;
}

}  // namespace orvo::ui::timeline
