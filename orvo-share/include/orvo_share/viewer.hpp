#pragma once
// The viewer page of a review folder: one self-contained HTML file with the product mark,
// the style sheet, the script and the review data inlined, playing video.mp4 beside it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvo::share {

// The texts compiled into the program that html assembles.
std::string_view page_skeleton();
std::string_view page_style();
std::string_view page_script();

// The page with the review data bytes embedded as Base64, exactly as given.
std::string html(std::span<const std::uint8_t> data);
std::string html(std::string_view data);

}  // namespace orvo::share
