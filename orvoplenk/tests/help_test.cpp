// The help pages: every subcommand's about text and every argument's help
// text, on the row of the argument they belong to.

#include "orvo_cli/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::cli {
namespace {

std::string help_of(std::string_view subcommand) {
    const std::string_view args[] = {subcommand, "--help"};
    auto parsed = parse_command_line(args);
    EXPECT_FALSE(parsed.has_value());
    return parsed ? std::string() : parsed.error().text;
}

std::string root_help() {
    const std::string_view args[] = {"--help"};
    return parse_command_line(args).error().text;
}

// The line of text that holds needle, or empty.
std::string line_with(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) return {};
    const std::size_t begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

struct Row {
    std::string subcommand;
    std::string argument;  // as the help row writes it
    std::string help;      // empty: the row has no description besides defaults
};

TEST(Help, EveryArgumentHasItsRowWithItsExactHelpText) {
    const Row rows[] = {
        {"record", "--out <OUT>", ""},
        {"record", "--duration <DURATION>", "Stop automatically after this many seconds. Otherwise press Ctrl+C"},
        {"record", "--window-id <WINDOW_ID>", "Capture this window instead of the main display"},
        {"record", "--system-audio", ""},
        {"record", "--microphone", ""},
        {"record", "--camera", ""},
        {"record", "--live-ink", "Hold Alt while recording to draw temporary annotations"},
        {"record", "--click-sounds", "Add editable mouse clicks to the recording\u2019s sound effects track"},
        {"record", "--typing-zoom", "Zoom to the insertion point while typing. Requires the AT-SPI accessibility bus"},
        {"record", "--click-ripples[=<CLICK_RIPPLES>]",
         "Draw expanding rings at mouse clicks. Use --click-ripples=false to turn them off [default: true] "
         "[possible values: true, false]"},
        {"record", "--quality <QUALITY>",
         "Screen capture profile [default: standard] [possible values: standard, retina, retina60]"},
        {"stitch", "<PROJECTS>...", ""},
        {"stitch", "--out <OUT>", ""},
        {"import", "<VIDEO>", ""},
        {"import", "--out <OUT>", ""},
        {"captions", "<PROJECT>", ""},
        {"captions", "--transcribe", "Use the installed recommended multilingual model and transcribe before exporting"},
        {"captions", "--model <MODEL>", "Transcribe with a local ggml model. Omit this to export existing captions"},
        {"captions", "--track <TRACK>", "[default: 0]"},
        {"captions", "--language <LANGUAGE>", "[default: auto]"},
        {"guide", "--language <LANGUAGE>", "[default: uk] [possible values: en, uk]"},
        {"review", "--language <LANGUAGE>", "[default: uk] [possible values: uk, en]"},
        {"review", "--link <LINK>", "Repeat for each resource, e.g. --link 'Guide|https://example.com/guide'"},
        {"review", "--feedback", "Allow comments when opened with serve-review"},
        {"review", "--long-edge <LONG_EDGE>", ""},
        {"serve-review", "<FOLDER>", ""},
        {"serve-review", "--listen <LISTEN>", "[default: 127.0.0.1:0]"},
        {"serve-review", "--public-origin <PUBLIC_ORIGIN>",
         "Public HTTPS origin for an existing reverse proxy that preserves Host"},
        {"render", "<PROJECT>", ""},
        {"render", "--out <FILE>", ""},
        {"render", "--long-edge <LONG_EDGE>",
         "Set the longest output side in pixels, preserving aspect ratio (even, 2..4096)"},
        {"render", "--fps <FPS>", "Output frames per second (GIF defaults to 15 and supports up to 50)"},
        {"render", "--qp <QP>", "MP4 quantizer (10\u201340). Lower values preserve more detail. Default 17"},
    };
    for (const Row& r : rows) {
        const std::string help = help_of(r.subcommand);
        const std::string line = line_with(help, "  " + r.argument);
        ASSERT_FALSE(line.empty()) << r.subcommand << " has no row " << r.argument << "\n" << help;
        // The row is the argument, padding, and exactly the help text.
        std::string rest = line.substr(line.find(r.argument) + r.argument.size());
        rest.erase(0, rest.find_first_not_of(' '));
        EXPECT_EQ(rest, r.help) << r.subcommand << ": " << line;
    }
}

TEST(Help, SubcommandsAreListedInOrderWithTheirAboutTexts) {
    const std::pair<std::string, std::string> about[] = {
        {"record", "Record the main display and pointer into a new local project"},
        {"stitch", "Assemble finished projects in the specified order. Each becomes an editable scene"},
        {"import", "Create a new editable project from a local video"},
        {"captions", "Transcribe a local project audio track with whisper.cpp and export edited-time SRT"},
        {"guide", "Export an illustrated HTML guide or a WebVTT chapter track. Suggest frames if no steps are saved"},
        {"review", "Export a portable video review with optional captions, resources and feedback"},
        {"serve-review", "Host one exported review. Stop with Ctrl+C. Use a specific LAN IP to share with nearby devices"},
        {"render", "Composite a .orvoplenk project and export H.264 MP4 or a looping GIF"},
    };
    const std::string root = root_help();
    EXPECT_EQ(root.rfind("Local-first screen recording editor\n", 0), 0u);
    std::size_t previous = 0;
    for (const auto& [name, text] : about) {
        const std::string line = line_with(root, "  " + name + " ");
        ASSERT_FALSE(line.empty()) << name;
        std::string rest = line.substr(2 + name.size());
        rest.erase(0, rest.find_first_not_of(' '));
        EXPECT_EQ(rest, text);
        const std::size_t at = root.find(line);
        EXPECT_GT(at, previous) << name << " out of order";
        previous = at;
        // The subcommand's own page opens with its about text.
        EXPECT_EQ(help_of(name).rfind(text + "\n\n", 0), 0u) << name;
    }
    EXPECT_NE(root.find("\n  -V, --version  Print version\n"), std::string::npos) << root;
    EXPECT_NE(root.find("\n  help  "), std::string::npos) << root;
    EXPECT_EQ(help_of("render").find("--version"), std::string::npos) << "only the root has a version switch";
}

}  // namespace
}  // namespace orvo::cli

namespace orvo::cli {
namespace {

// Help texts name keys as they are on this system: no macOS key names beside
// the section headings "Commands:" and "Options:".
TEST(Help, NoTextNamesAMacKey) {
    std::vector<std::string> pages{root_help()};
    for (const char* sub : {"record", "stitch", "import", "captions", "guide", "review", "serve-review", "render"})
        pages.push_back(help_of(sub));
    for (const std::string& page : pages) {
        std::string text = page;
        for (const std::string heading : {"Commands:", "Options:"})
            for (std::size_t at; (at = text.find(heading)) != std::string::npos;) text.erase(at, heading.size());
        for (const char* key : {"Option", "Command", "Control", "\u2318", "\u2325"})
            EXPECT_EQ(text.find(key), std::string::npos) << key << " in:\n" << page;
    }
}

}  // namespace
}  // namespace orvo::cli
