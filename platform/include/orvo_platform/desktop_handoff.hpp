#pragma once
// Handing things to the desktop through its outside programs, each found on
// PATH: a URL to xdg-open, and a PNG image to the clipboard through xclip
// (which keeps serving the selection from a process of its own).

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orvo::platform {

// Starts xdg-open with the URL and returns without waiting for it (a thread
// collects it when it ends). A URL that starts with "-" is refused, so it is
// never read as an option.
std::expected<void, std::string> open_url(const std::string& url);

// Offers the PNG bytes as the clipboard's image/png and waits until xclip has
// taken them.
std::expected<void, std::string> copy_png_to_clipboard(std::span<const std::uint8_t> png);

}  // namespace orvo::platform
