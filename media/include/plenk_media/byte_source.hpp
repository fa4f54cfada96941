#pragma once
// Byte sources: exact byte ranges at absolute offsets, usable from several threads at once.

#include "plenk_media/io_error.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace plenk::media::source {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total length in bytes.
    virtual std::uint64_t len() const = 0;
    // Fills the whole buffer with the bytes at offset .. offset + buf.size().
    virtual std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const = 0;
    bool is_empty() const { return len() == 0; }
};

namespace detail {

// Calls read(done) -> expected<bytes read> until buf is full: interrupted reads are retried,
// a read of 0 bytes fails with fill_failed(), any other error is returned unchanged.
template <class ReadSome>
std::expected<void, IoError> fill(std::span<std::uint8_t> buf, ReadSome&& read_some) {
    std::size_t done = 0;
    while (done < buf.size()) {
        const std::expected<std::size_t, IoError> got = read_some(done, buf.subspan(done));
        if (!got) {
            if (got.error().interrupted()) continue;
            return std::unexpected(got.error());
        }
        if (*got == 0) return std::unexpected(fill_failed());
        done += *got;
    }
    return {};
}

}  // namespace detail

// An open file read by positional reads. Its length is read once, when it is made.
class FileSource final : public ByteSource {
public:
    static std::expected<FileSource, IoError> open(const std::filesystem::path& path);
    // Takes ownership of an open descriptor; it is closed also when this fails.
    static std::expected<FileSource, IoError> adopt(int fd);

    FileSource(FileSource&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), len_(std::exchange(other.len_, 0)) {}
    FileSource& operator=(FileSource&& other) noexcept;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override;

    std::uint64_t len() const override { return len_; }
    std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override;

private:
    FileSource(int fd, std::uint64_t len) : fd_(fd), len_(len) {}
    int fd_ = -1;
    std::uint64_t len_ = 0;
};

// What ReadSeekSource reads through: a reader with a position.
template <class R>
concept ReadSeek = requires(R& r, std::span<std::uint8_t> buf, std::uint64_t offset) {
    // Up to buf.size() bytes at the position; 0 at the end.
    { r.read(buf) } -> std::same_as<std::expected<std::size_t, IoError>>;
    // Moves to offset from the start; the new position.
    { r.seek(offset) } -> std::same_as<std::expected<std::uint64_t, IoError>>;
    // Moves to the end; the new position.
    { r.seek_end() } -> std::same_as<std::expected<std::uint64_t, IoError>>;
};

// Any seekable reader behind a mutex. The reader's position is cached, so reads of adjacent
// ranges cost no seek; after any failure the position counts as unknown.
template <ReadSeek R>
class ReadSeekSource final : public ByteSource {
public:
    static std::expected<ReadSeekSource, IoError> make(R reader) {
        const auto end = reader.seek_end();
        if (!end) return std::unexpected(end.error());
        return ReadSeekSource(std::move(reader), *end);
    }

    ReadSeekSource(ReadSeekSource&& other) noexcept
        : reader_(std::move(other.reader_)), position_(other.position_), len_(other.len_) {}

    std::uint64_t len() const override { return len_; }

    std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        if (buf.size() > len_ || offset > len_ - buf.size()) return std::unexpected(eof());
        std::lock_guard lock(mutex_);
        // Unknown until this read has succeeded, so that a throwing reader leaves no stale position.
        const std::optional<std::uint64_t> cached = std::exchange(position_, std::nullopt);
        if (cached != offset) {
            const auto sought = reader_.seek(offset);
            if (!sought) return std::unexpected(sought.error());
        }
        auto filled = detail::fill(buf, [&](std::size_t, std::span<std::uint8_t> rest) { return reader_.read(rest); });
        if (filled) position_ = offset + buf.size();
        return filled;
    }

    // The reader, for inspection; not to be used while other threads read.
    const R& reader() const { return reader_; }
    R& reader() { return reader_; }

private:
    ReadSeekSource(R reader, std::uint64_t len) : reader_(std::move(reader)), position_(len), len_(len) {}

    mutable std::mutex mutex_;
    mutable R reader_;
    mutable std::optional<std::uint64_t> position_;
    std::uint64_t len_;
};

// A file descriptor read with read(2) and moved with lseek(2), for ReadSeekSource.
class FileReader {
public:
    static std::expected<FileReader, IoError> open(const std::filesystem::path& path);
    FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf);
    std::expected<std::uint64_t, IoError> seek(std::uint64_t offset);
    std::expected<std::uint64_t, IoError> seek_end();

private:
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace plenk::media::source
