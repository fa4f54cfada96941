#include "plenk_media/nal.hpp"

#include <cstring>

namespace plenk::media {

NalUnits annexb_nals(std::span<const std::uint8_t> data) {
    const std::size_t len = data.size();
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= len;) {
        const std::uint8_t third = data[i + 2];
        if (third > 1) {
            i += 3;  // no start code can begin at i, i + 1 or i + 2
        } else if (third == 1 && data[i] == 0 && data[i + 1] == 0) {
            starts.push_back(i + 3);
            i += 3;
        } else {
            ++i;
        }
    }
    NalUnits units;
    units.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t s = starts[k];
        std::size_t e = k + 1 < starts.size() ? starts[k + 1] - 3 : len;
        while (e > s && data[e - 1] == 0) --e;
        if (e > s) units.push_back(data.subspan(s, e - s));
    }
    return units;
}

std::expected<NalUnits, BitError> length_prefixed_nals(std::span<const std::uint8_t> data, std::uint32_t n) {
    if (n < 1 || n > 4) return std::unexpected(BitError::InvalidNalLengthSize);
    NalUnits units;
    std::size_t p = 0;
    while (p < data.size()) {
        if (data.size() - p < n) return std::unexpected(BitError::Eof);
        std::uint64_t unit_len = 0;
        for (std::uint32_t i = 0; i < n; ++i) unit_len = (unit_len << 8) | data[p + i];
        p += n;
        if (unit_len > data.size() - p) return std::unexpected(BitError::Eof);
        units.push_back(data.subspan(p, static_cast<std::size_t>(unit_len)));
        p += static_cast<std::size_t>(unit_len);
    }
    return units;
}

std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> nal) {
    if (nal.size() < 3) return {nal.begin(), nal.end()};
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    std::size_t run = 0;  // start of the input not yet copied
    for (std::size_t d = 2; d < nal.size();) {
        const std::uint8_t b = nal[d];
        if (b == 0) {
            ++d;
        } else if (b == 3 && nal[d - 1] == 0 && nal[d - 2] == 0) {
            out.insert(out.end(), nal.begin() + static_cast<std::ptrdiff_t>(run),
                       nal.begin() + static_cast<std::ptrdiff_t>(d));
            run = d + 1;
            d += 3;
        } else {
            d += 3;  // a byte other than 0 cannot be one of the two zeros of the next pattern
        }
    }
    out.insert(out.end(), nal.begin() + static_cast<std::ptrdiff_t>(run), nal.end());
    return out;
}

std::vector<std::uint8_t> escape_rbsp(std::span<const std::uint8_t> rbsp) {
    std::vector<std::uint8_t> out;
    out.reserve(rbsp.size() + rbsp.size() / 64);
    const std::size_t n = rbsp.size();
    std::size_t i = 0;
    unsigned zeros = 0;
    while (i < n) {
        // After a nonzero byte nothing is escaped before the next zero byte: that run goes out whole.
        if (zeros == 0) {
            const void* z = std::memchr(rbsp.data() + i, 0, n - i);
            const std::size_t stop = z != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - rbsp.data()) : n;
            out.insert(out.end(), rbsp.begin() + static_cast<std::ptrdiff_t>(i), rbsp.begin() + static_cast<std::ptrdiff_t>(stop));
            i = stop;
            if (i == n) break;
        }
        const std::uint8_t c = rbsp[i++];
        if (zeros >= 2 && c <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace plenk::media
