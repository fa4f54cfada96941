#pragma once
// The stroke log: one compact JSON object per committed stroke and line,
// appended at once, nothing buffered between commits.

#include "drawing.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvo::ink_helper {

// The stroke's line: {"tool":..,"color":[r,g,b],"points":[{"at":..,"x":..,"y":..},..],"end":..}
// and a line feed; the numbers in their shortest round-trip form.
std::expected<std::string, std::string> stroke_line(const Stroke& stroke);

class StrokeLog {
public:
    // Creates the file empty (emptying one that exists) and opens it for writing.
    static std::expected<StrokeLog, std::error_code> create(const std::filesystem::path& path);

    StrokeLog(StrokeLog&& other) noexcept;
    StrokeLog& operator=(StrokeLog&&) = delete;
    ~StrokeLog();

    // Writes the whole line.
    std::error_code append(std::string_view line);
    // Closes the file; its error (a write the system had kept back) is the result.
    std::error_code close();

private:
    explicit StrokeLog(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace orvo::ink_helper
