#pragma once
// Sequential reading of bytes through a fixed buffer, from an open file or
// from bytes in memory.

#include "orvo_core/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

namespace orvo::core {

// Where the bytes come from: read() fills the front of `into` and gives the
// count, 0 at the end.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) = 0;
};

// An open file, read from its current position (interrupted reads are retried).
class FdInput final : public ByteInput {
public:
    explicit FdInput(UniqueFd fd) : fd_(std::move(fd)) {}
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) override;

private:
    UniqueFd fd_;
};

// A descriptor that stays its owner's, read from its current position.
class BorrowedFdInput final : public ByteInput {
public:
    explicit BorrowedFdInput(int fd) : fd_(fd) {}
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) override;

private:
    int fd_;
};

// Bytes borrowed from the caller.
class MemoryInput final : public ByteInput {
public:
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> bytes_;
};

class BufferedReader {
public:
    static constexpr std::size_t kDefaultCapacity = 8192;

    explicit BufferedReader(ByteInput& input, std::size_t capacity = kDefaultCapacity)
        : input_(&input), buffer_(capacity == 0 ? 1 : capacity) {}

    // Fills `into` completely; gives the number of bytes read, smaller than
    // into.size() only at the end of the input.
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> into) {
        if (into.size() <= end_ - pos_) {
            std::memcpy(into.data(), buffer_.data() + pos_, into.size());
            pos_ += into.size();
            return into.size();
        }
        return read_slow(into);
    }

    // Bytes read from the input and not yet taken from the buffer.
    std::size_t buffered() const { return end_ - pos_; }

    // Skips n bytes; gives the number skipped, smaller than n only at the end.
    std::expected<std::uint64_t, std::error_code> skip(std::uint64_t n);

private:
    std::expected<std::size_t, std::error_code> read_slow(std::span<std::uint8_t> into);
    std::expected<void, std::error_code> refill();

    ByteInput* input_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace orvo::core
