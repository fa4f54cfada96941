#pragma once
// What the guide page and the chapter file share: the extension rule of their output
// paths, the word of untitled steps, and a buffered writer over the hidden file.

#include "orvo_encode/error.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::encode::guide {

// Whether the path's extension is `lower` (lower-case letters, no dot) in any letter case.
bool has_extension(const std::filesystem::path& path, std::string_view lower);

// The title word of a step without a title of its own.
inline std::string_view step_word(bool english) { return english ? "Step" : "Крок"; }

// Writes text to a descriptor it does not own through a buffer of fixed capacity.
class BufferedWriter {
public:
    BufferedWriter(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) { buffer_.reserve(capacity); }

    std::expected<void, Error> write(std::string_view text);
    // Writes out what the buffer holds.
    std::expected<void, Error> flush();

private:
    int fd_;
    std::size_t capacity_;
    std::string buffer_;
};

// Writes all of the bytes, retrying interrupted and short writes.
std::expected<void, Error> write_all(int fd, std::string_view bytes);

}  // namespace orvo::encode::guide
