#include "grammar.hpp"

#include <array>
#include <limits>

namespace orvo::cli::grammar {
namespace {

constexpr std::uint64_t kU8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kWord = std::numeric_limits<std::size_t>::max();

constexpr Arg out_option(std::string_view value_name = "OUT") {
    return Arg{.field = "out", .long_name = "out", .value_name = value_name, .kind = Kind::path, .required = true};
}

constexpr Arg positional(std::string_view field, std::string_view value_name) {
    return Arg{.field = field, .value_name = value_name, .kind = Kind::path, .required = true};
}

constexpr Arg flag(std::string_view field, std::string_view long_name, std::string_view help = {}) {
    return Arg{.field = field, .long_name = long_name, .kind = Kind::flag, .help = help};
}

constexpr Arg integer(std::string_view field, std::string_view long_name, std::string_view value_name,
                      std::uint64_t min, std::uint64_t max, std::string_view help = {}) {
    return Arg{.field = field,
               .long_name = long_name,
               .value_name = value_name,
               .kind = Kind::integer,
               .min = min,
               .max = max,
               .help = help};
}

constexpr Arg choice(std::string_view field, std::span<const std::string_view> words, std::string_view fallback,
                     std::string_view value_name, std::string_view help = {}) {
    return Arg{.field = field,
               .long_name = field,
               .value_name = value_name,
               .kind = Kind::choice,
               .default_value = fallback,
               .choices = words,
               .help = help};
}

constexpr std::array<std::string_view, 3> kQualities{"standard", "retina", "retina60"};
constexpr std::array<std::string_view, 2> kBooleans{"true", "false"};
constexpr std::array<std::string_view, 2> kGuideLanguages{"en", "uk"};
constexpr std::array<std::string_view, 2> kReviewLanguages{"uk", "en"};

constexpr std::array kRecord{
    out_option(),
    // "--duration -5" is a duration below the range rather than a switch named "-5".
    [] {
        Arg a = integer("duration", "duration", "DURATION", 1, kU64,
                        "Stop automatically after this many seconds. Otherwise press Ctrl+C");
        a.negative_values = true;
        return a;
    }(),
    Arg{.field = "window_id",
        .long_name = "window-id",
        .value_name = "WINDOW_ID",
        .kind = Kind::integer,
        .min = 0,
        .max = kU32,
        .hexadecimal = true,
        .help = "Capture this window instead of the main display"},
    flag("system_audio", "system-audio"),
    flag("microphone", "microphone"),
    flag("camera", "camera"),
    flag("live_ink", "live-ink", "Hold Alt while recording to draw temporary annotations"),
    flag("click_sounds", "click-sounds", "Add editable mouse clicks to the recording\u2019s sound effects track"),
    flag("typing_zoom", "typing-zoom", "Zoom to the insertion point while typing. Requires the AT-SPI accessibility bus"),
    Arg{.field = "click_ripples",
        .long_name = "click-ripples",
        .value_name = "CLICK_RIPPLES",
        .kind = Kind::boolean,
        .value_optional = true,
        .default_value = "true",
        .choices = kBooleans,
        .help = "Draw expanding rings at mouse clicks. Use --click-ripples=false to turn them off"},
    choice("quality", kQualities, "standard", "QUALITY", "Screen capture profile"),
};

constexpr std::array kStitch{
    Arg{.field = "projects", .value_name = "PROJECTS", .kind = Kind::path, .required = true, .many = true,
        .min_count = 2},
    out_option(),
};

constexpr std::array kImport{positional("video", "VIDEO"), out_option()};

constexpr std::array kCaptions{
    positional("project", "PROJECT"),
    out_option(),
    flag("transcribe", "transcribe", "Use the installed recommended multilingual model and transcribe before exporting"),
    Arg{.field = "model",
        .long_name = "model",
        .value_name = "MODEL",
        .kind = Kind::path,
        .help = "Transcribe with a local ggml model. Omit this to export existing captions"},
    Arg{.field = "track", .long_name = "track", .value_name = "TRACK", .kind = Kind::integer, .default_value = "0",
        .min = 0, .max = kWord},
    Arg{.field = "language", .long_name = "language", .value_name = "LANGUAGE", .kind = Kind::text,
        .default_value = "auto"},
};

constexpr std::array kGuide{
    positional("project", "PROJECT"),
    out_option(),
    choice("language", kGuideLanguages, "uk", "LANGUAGE"),
};

constexpr std::array kReview{
    positional("project", "PROJECT"),
    out_option(),
    choice("language", kReviewLanguages, "uk", "LANGUAGE"),
    Arg{.field = "link",
        .long_name = "link",
        .value_name = "LINK",
        .kind = Kind::text,
        .many = true,
        .help = "Repeat for each resource, e.g. --link 'Guide|https://example.com/guide'"},
    flag("feedback", "feedback", "Allow comments when opened with serve-review"),
    integer("long_edge", "long-edge", "LONG_EDGE", 0, kU32),
};

constexpr std::array kServeReview{
    positional("folder", "FOLDER"),
    Arg{.field = "listen", .long_name = "listen", .value_name = "LISTEN", .kind = Kind::socket,
        .default_value = "127.0.0.1:0"},
    Arg{.field = "public_origin",
        .long_name = "public-origin",
        .value_name = "PUBLIC_ORIGIN",
        .kind = Kind::text,
        .help = "Public HTTPS origin for an existing reverse proxy that preserves Host"},
};

constexpr std::array kRender{
    positional("project", "PROJECT"),
    out_option("FILE"),
    integer("long_edge", "long-edge", "LONG_EDGE", 0, kU32,
            "Set the longest output side in pixels, preserving aspect ratio (even, 2..4096)"),
    integer("fps", "fps", "FPS", 1, kU8, "Output frames per second (GIF defaults to 15 and supports up to 50)"),
    integer("qp", "qp", "QP", 10, 40, "MP4 quantizer (10\u201340). Lower values preserve more detail. Default 17"),
};

constexpr std::array kSubcommands{
    Subcommand{"record", "Record the main display and pointer into a new local project", kRecord},
    Subcommand{"stitch", "Assemble finished projects in the specified order. Each becomes an editable scene", kStitch},
    Subcommand{"import", "Create a new editable project from a local video", kImport},
    Subcommand{"captions", "Transcribe a local project audio track with whisper.cpp and export edited-time SRT",
               kCaptions},
    Subcommand{"guide", "Export an illustrated HTML guide or a WebVTT chapter track. Suggest frames if no steps are saved",
               kGuide},
    Subcommand{"review", "Export a portable video review with optional captions, resources and feedback", kReview},
    Subcommand{"serve-review",
               "Host one exported review. Stop with Ctrl+C. Use a specific LAN IP to share with nearby devices",
               kServeReview},
    Subcommand{"render", "Composite a .orvoplenk project and export H.264 MP4 or a looping GIF", kRender},
};

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

const Subcommand* find_subcommand(std::string_view name) {
    for (const Subcommand& s : kSubcommands) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

}  // namespace orvo::cli::grammar
