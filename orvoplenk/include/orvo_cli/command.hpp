#pragma once
// The parsed command line of orvoplenk: one record per subcommand.

#include "orvo_cli/socket_address.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::cli {

struct Record {
    std::string out{};
    std::optional<std::uint64_t> duration{};  // seconds, at least 1
    std::optional<std::uint32_t> window_id{};
    bool system_audio = false;
    bool microphone = false;
    bool camera = false;
    bool live_ink = false;
    bool click_sounds = false;
    bool typing_zoom = false;
    bool click_ripples = true;
    std::string quality = "standard";  // "standard", "retina" or "retina60"

    friend bool operator==(const Record&, const Record&) = default;
};

struct Stitch {
    std::vector<std::string> projects{};  // two or more, in the order given
    std::string out{};

    friend bool operator==(const Stitch&, const Stitch&) = default;
};

struct Import {
    std::string video{};
    std::string out{};

    friend bool operator==(const Import&, const Import&) = default;
};

struct Captions {
    std::string project{};
    std::string out{};
    bool transcribe = false;
    std::optional<std::string> model{};
    std::size_t track = 0;
    std::string language = "auto";

    friend bool operator==(const Captions&, const Captions&) = default;
};

struct Guide {
    std::string project{};
    std::string out{};
    std::string language = "uk";  // "en" or "uk"

    friend bool operator==(const Guide&, const Guide&) = default;
};

struct Review {
    std::string project{};
    std::string out{};
    std::string language = "uk";  // "uk" or "en"
    std::vector<std::string> link{};
    bool feedback = false;
    std::optional<std::uint32_t> long_edge{};

    friend bool operator==(const Review&, const Review&) = default;
};

struct ServeReview {
    std::string folder{};
    SocketAddress listen{};  // 127.0.0.1:0 when not given
    std::optional<std::string> public_origin{};

    friend bool operator==(const ServeReview&, const ServeReview&) = default;
};

struct Render {
    std::string project{};
    std::string out{};
    std::optional<std::uint32_t> long_edge{};
    std::optional<std::uint8_t> fps{};  // 1 to 255
    std::optional<std::uint8_t> qp{};   // 10 to 40

    friend bool operator==(const Render&, const Render&) = default;
};

// In the order of the help listing.
using Command = std::variant<Record, Stitch, Import, Captions, Guide, Review, ServeReview, Render>;

struct Cli {
    Command command;
};

}  // namespace orvo::cli
