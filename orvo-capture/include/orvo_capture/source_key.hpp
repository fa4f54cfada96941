#pragma once
// The persisted forms of a chosen capture source and of a chosen screen
// region, as front ends keep them in settings and requests.

#include "orvo_core/json_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvo::capture {

struct WindowKey {
    std::uint32_t id = 0;                // window number
    std::optional<std::int32_t> pid;     // process of the owning application
    std::string bundle;                  // the owning application's identifier; empty without one

    friend bool operator==(const WindowKey&, const WindowKey&) = default;
};

// A display by its UUID text, a display by its id, or a window. Written as an
// object with one key, the kind: {"display_uuid": "..."}, {"display_id": 7},
// {"window": {"id": 5, "pid": null, "bundle": ""}}.
struct SourceKey {
    std::variant<std::string, std::uint32_t, WindowKey> value;

    static SourceKey display_uuid(std::string uuid) { return {std::move(uuid)}; }
    static SourceKey display_id(std::uint32_t id) { return {id}; }
    static SourceKey window(WindowKey key) { return {std::move(key)}; }

    friend bool operator==(const SourceKey&, const SourceKey&) = default;
};

// A rectangle of one display in points from the display's top left.
struct Region {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Region&, const Region&) = default;
};

ORVO_JSON_CODEC(WindowKey);
ORVO_JSON_CODEC(SourceKey);
ORVO_JSON_CODEC(Region);

}  // namespace orvo::capture
