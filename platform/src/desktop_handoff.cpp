#include "orvo_platform/desktop_handoff.hpp"

#include "desktop_child.hpp"

#include <fmt/format.h>

#include <thread>

namespace orvo::platform {

std::expected<void, std::string> open_url(const std::string& url) {
    if (url.empty() || url.front() == '-') return std::unexpected(fmt::format("not a URL to open: \"{}\"", url));
    auto program = desktop::locate("xdg-open");
    if (!program) return std::unexpected(program.error());
    auto child = spawn({.program = *program, .args = {url}, .in = Stdio::null(), .out = Stdio::null(), .err = Stdio::null(), .env = {}});
    if (!child) return std::unexpected(fmt::format("xdg-open could not start: {}", child.error().message()));
    // xdg-open may wait for the program it starts; it is collected aside.
    std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
    return {};
}

std::expected<void, std::string> copy_png_to_clipboard(std::span<const std::uint8_t> png) {
    auto done = desktop::run_piped("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"}, png,
                                  desktop::Output::discard);
    if (!done) return std::unexpected(done.error());
    if (!done->status.success()) return std::unexpected(fmt::format("xclip failed (status {})", done->status.code));
    return {};
}

}  // namespace orvo::platform
