#pragma once
// Test helper: a file for the movie writer that keeps only the non-zero bytes written to it and
// reads zeros everywhere else, so that movies of several GiB of zero media data cost only their
// headers and tables in memory. It is also a byte source for reading the movie back.

#include "plenk_media/byte_source.hpp"
#include "plenk_media/mux.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace plenk::media::testing {

class SparseFile final : public isobmff::mux::File, public source::ByteSource {
public:
    explicit SparseFile(std::uint64_t position = 0) : position_(position), length_(position) {}

    std::expected<std::uint64_t, source::IoError> position() override { return position_; }
    std::expected<void, source::IoError> seek(std::uint64_t offset) override {
        position_ = offset;
        return {};
    }
    std::expected<void, source::IoError> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        erase(offset, offset + bytes.size());
        // Non-zero runs, found a block at a time (zero blocks are compared in one call).
        static const std::vector<std::uint8_t> zero(kBlock, 0);
        for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, bytes.size() - at);
            if (std::memcmp(bytes.data() + at, zero.data(), n) == 0) continue;
            for (std::size_t i = at; i < at + n;) {
                if (bytes[i] == 0) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < at + n && bytes[j] != 0) ++j;
                runs_[offset + i] = std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                                              bytes.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }
        length_ = std::max(length_, offset + bytes.size());
        return {};
    }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
        return fill(offset, buf);
    }

    // As a byte source.
    std::uint64_t len() const override { return length_; }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        return fill(offset, buf);
    }

    // The stored non-zero bytes, for checking what the file keeps.
    std::size_t kept_bytes() const {
        std::size_t n = 0;
        for (const auto& [at, run] : runs_) n += run.size();
        return n;
    }

private:
    static constexpr std::size_t kBlock = 65'536;

    std::expected<void, source::IoError> fill(std::uint64_t offset, std::span<std::uint8_t> buf) const {
        if (buf.size() > length_ || offset > length_ - buf.size()) return std::unexpected(source::eof());
        std::memset(buf.data(), 0, buf.size());
        const std::uint64_t end = offset + buf.size();
        auto it = runs_.upper_bound(offset);
        if (it != runs_.begin()) --it;
        for (; it != runs_.end() && it->first < end; ++it) {
            const std::uint64_t lo = std::max(offset, it->first), hi = std::min(end, it->first + it->second.size());
            if (lo < hi) std::memcpy(buf.data() + (lo - offset), it->second.data() + (lo - it->first), hi - lo);
        }
        return {};
    }

    // Drops the stored bytes of [lo, hi), keeping the parts of runs outside it.
    void erase(std::uint64_t lo, std::uint64_t hi) {
        auto it = runs_.upper_bound(lo);
        if (it != runs_.begin()) --it;
        while (it != runs_.end() && it->first < hi) {
            const std::uint64_t a = it->first, b = a + it->second.size();
            if (b <= lo) {
                ++it;
                continue;
            }
            std::vector<std::uint8_t> run = std::move(it->second);
            it = runs_.erase(it);
            if (a < lo) runs_[a] = std::vector<std::uint8_t>(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(lo - a));
            if (b > hi) runs_[hi] = std::vector<std::uint8_t>(run.begin() + static_cast<std::ptrdiff_t>(hi - a), run.end());
        }
    }

    std::map<std::uint64_t, std::vector<std::uint8_t>> runs_;
    std::uint64_t position_;
    std::uint64_t length_;
};

}  // namespace plenk::media::testing
