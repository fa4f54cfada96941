// Fuzz target of the H.264 decoder: mutated Annex B streams (CAVLC and CABAC). Decoding may
// fail, but never crashes or hangs: flush returns only once every picture has published all
// of its rows, and every picture handed out has planes of the size it claims.

#include "plenk_video/h264/decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using plenk::video::h264::decode::Decoder;
using plenk::video::h264::decode::Picture;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check(const std::vector<Picture>& pictures) {
    for (const Picture& p : pictures) {
        require(p.y.size() == std::size_t{p.width} * p.height);
        require(p.u.size() == std::size_t{p.chroma_width} * p.chroma_height);
        require(p.v.size() == p.u.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the thread count and how the stream is cut into decode calls.
    const unsigned threads = (data[0] & 1) ? 2 : 1;
    const std::size_t cut = (data[0] >> 1) & 1 ? (size - 1) / 2 : size - 1;
    Decoder dec = Decoder::with_threads(threads);
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    for (const auto part : {stream.first(cut), stream.subspan(cut)}) {
        if (auto out = dec.decode(part, 0)) check(*out);
    }
    check(dec.flush());
    (void)dec.take_error();
    return 0;
}
