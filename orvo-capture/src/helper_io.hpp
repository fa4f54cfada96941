#pragma once
// Pipes and sockets to helper programs: creating them, writing a command without the
// broken-pipe signal, and reading what a finished helper printed.

#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/process.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvo::capture::helper_io {

std::error_code last_error();

struct Pipe {
    core::UniqueFd read, write;
};
// Both ends close on exec (the child gets its end duplicated onto a standard stream).
std::expected<Pipe, std::error_code> make_pipe();
// A connected pair of local stream sockets.
std::expected<std::pair<core::UniqueFd, core::UniqueFd>, std::error_code> make_socket_pair();

// Writes the whole text; a reader that has gone gives EPIPE, never the signal.
std::error_code write_all(int fd, std::string_view text);
// One write of what fits now into a non-blocking descriptor (0 when nothing fits), without
// the broken-pipe signal.
std::expected<std::size_t, std::error_code> write_some(int fd, std::string_view text);

// The bytes as text, each ill-formed byte replaced by U+FFFD.
std::string with_replacement(std::string_view bytes);

using platform::Finished;
using platform::read_both;
using platform::run_collecting;

// Reads at most limit bytes, or to the end; read errors keep what was read.
std::string read_at_most(int fd, std::size_t limit);

}  // namespace orvo::capture::helper_io
