#pragma once
// Commands to sway through its control socket ($SWAYSOCK), in its own framing: the
// magic "i3-ipc", the payload's length and the message type (native byte order), then
// the payload. Sway places floating Xwayland windows itself and ignores their own moves;
// its "move position" command is the one way to place them.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::platform::sway {

// The control socket of the sway session this program runs in; none elsewhere.
std::optional<std::filesystem::path> control_socket();

// Runs one command and waits for sway's answer (at most `limit`); the error says what
// failed or what sway answered.
std::expected<void, std::string> run_command(const std::filesystem::path& socket, std::string_view command,
                                             std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

// What sway answered a command: its results, one for each command run; an error holds
// the first failure's text.
std::expected<void, std::string> read_command_reply(std::string_view json);

}  // namespace orvo::platform::sway
