#pragma once
// Test helpers: byte sources over bytes in memory.

#include "plenk_media/byte_source.hpp"

#include "bytes.hpp"

#include <algorithm>

namespace plenk::media::testing {

class MemorySource final : public source::ByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t len() const override { return bytes_.size(); }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        if (offset > bytes_.size() || buf.size() > bytes_.size() - offset) return std::unexpected(source::eof());
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buf.size(), buf.begin());
        return {};
    }

private:
    Bytes bytes_;
};

// A source that claims a length it does not hold, for payload-limit checks without the bytes.
class SparseSource final : public source::ByteSource {
public:
    SparseSource(Bytes head, std::uint64_t length) : head_(std::move(head)), length_(length) {}
    std::uint64_t len() const override { return length_; }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        std::fill(buf.begin(), buf.end(), 0);
        for (std::size_t i = 0; i < buf.size() && offset + i < head_.size(); ++i) buf[i] = head_[offset + i];
        return {};
    }

private:
    Bytes head_;
    std::uint64_t length_;
};

}  // namespace plenk::media::testing
