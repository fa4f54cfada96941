// The parser through the library: what each accepted command line becomes,
// and how refused ones, help and version end.

#include "orvo_cli/parser.hpp"
#include "words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::cli {
namespace {

using testing::joined;

std::expected<Cli, ParserExit> parse(const std::vector<std::string>& words) {
    std::vector<std::string_view> views(words.begin(), words.end());
    return parse_command_line(views);
}

SocketAddress address(std::string_view text) { return *parse_socket_address(text); }

struct Accepted {
    std::vector<std::string> args;
    Command command;
};

TEST(Parser, AcceptedCommandLinesGiveTheirRecords) {
    const Accepted cases[] = {
        // Defaults of record: ripples on, standard quality, nothing else.
        {{"record", "--out", "X"}, Record{.out = "X"}},
        {{"record", "--out=X", "--duration", "1"}, Record{.out = "X", .duration = 1}},
        {{"record", "--out", "X", "--duration=18446744073709551615", "--window-id", "4294967295"},
         Record{.out = "X", .duration = 18446744073709551615ull, .window_id = 4294967295u}},
        // Window ids as xwininfo and wmctrl print them.
        {{"record", "--out", "X", "--window-id", "0x1a00007"}, Record{.out = "X", .window_id = 0x1a00007u}},
        {{"record", "--out", "X", "--window-id=0XFFFFFFFF"}, Record{.out = "X", .window_id = 4294967295u}},
        {{"record", "--click-ripples", "--out", "X"}, Record{.out = "X", .click_ripples = true}},
        {{"record", "--out", "X", "--click-ripples=false"}, Record{.out = "X", .click_ripples = false}},
        {{"record", "--out", "X", "--click-ripples=true"}, Record{.out = "X", .click_ripples = true}},
        {{"record", "--out", "X", "--quality", "retina60"}, Record{.out = "X", .quality = "retina60"}},
        {{"record", "--system-audio", "--microphone", "--camera", "--live-ink", "--click-sounds", "--typing-zoom",
          "--out", "X", "--quality=retina"},
         Record{.out = "X",
                .system_audio = true,
                .microphone = true,
                .camera = true,
                .live_ink = true,
                .click_sounds = true,
                .typing_zoom = true,
                .quality = "retina"}},
        // A path is taken verbatim, even when it starts with a hyphen after '='.
        {{"record", "--out=-weird"}, Record{.out = "-weird"}},
        {{"record", "--out", "-"}, Record{.out = "-"}},
        {{"stitch", "A", "B", "C", "--out", "X"}, Stitch{.projects = {"A", "B", "C"}, .out = "X"}},
        {{"stitch", "B", "--out", "X", "A"}, Stitch{.projects = {"B", "A"}, .out = "X"}},
        {{"stitch", "--out", "X", "--", "--A", "-B"}, Stitch{.projects = {"--A", "-B"}, .out = "X"}},
        {{"import", "--out", "P", "movie.mov"}, Import{.video = "movie.mov", .out = "P"}},
        {{"captions", "P", "--out", "a.srt"}, Captions{.project = "P", .out = "a.srt"}},
        {{"captions", "P", "--out", "a.srt", "--language", "de", "--track", "3", "--transcribe", "--model", "m.bin"},
         Captions{.project = "P", .out = "a.srt", .transcribe = true, .model = "m.bin", .track = 3, .language = "de"}},
        {{"guide", "P", "--out", "g.html"}, Guide{.project = "P", .out = "g.html", .language = "uk"}},
        {{"guide", "P", "--out", "g.vtt", "--language", "en"}, Guide{.project = "P", .out = "g.vtt", .language = "en"}},
        {{"review", "P", "--out", "R"}, Review{.project = "P", .out = "R"}},
        {{"review", "P", "--link", "a", "--out", "R", "--link=b", "--feedback", "--long-edge", "0", "--language", "en"},
         Review{.project = "P", .out = "R", .language = "en", .link = {"a", "b"}, .feedback = true, .long_edge = 0}},
        {{"serve-review", "F"}, ServeReview{.folder = "F", .listen = address("127.0.0.1:0")}},
        {{"serve-review", "F", "--listen", "0.0.0.0:8080", "--public-origin", "https://r.example"},
         ServeReview{.folder = "F", .listen = address("0.0.0.0:8080"), .public_origin = "https://r.example"}},
        {{"serve-review", "--listen=[::1]:9000", "F"}, ServeReview{.folder = "F", .listen = address("[::1]:9000")}},
        {{"render", "P", "--out", "o.mp4"}, Render{.project = "P", .out = "o.mp4"}},
        {{"render", "P", "--out", "o.mp4", "--qp", "10", "--fps", "255", "--long-edge", "4294967295"},
         Render{.project = "P", .out = "o.mp4", .long_edge = 4294967295u, .fps = 255, .qp = 10}},
        {{"render", "--qp=40", "--fps=1", "P", "--out=o.gif"}, Render{.project = "P", .out = "o.gif", .fps = 1, .qp = 40}},
    };
    for (const Accepted& c : cases) {
        auto parsed = parse(c.args);
        ASSERT_TRUE(parsed.has_value()) << joined(c.args) << "\n" << parsed.error().text;
        EXPECT_EQ(parsed->command, c.command) << joined(c.args);
    }
}

struct Refused {
    std::vector<std::string> args;
    std::string message;  // the first line, after "error: "
    std::string usage;
};

TEST(Parser, RefusedCommandLinesEndWithStatusTwoOnStandardError) {
    const std::string record = "Usage: orvoplenk record [OPTIONS] --out <OUT>";
    const std::string render = "Usage: orvoplenk render [OPTIONS] --out <FILE> <PROJECT>";
    const std::string root = "Usage: orvoplenk <COMMAND>";
    const Refused cases[] = {
        {{"record", "--out", "X", "--duration", "0"},
         "invalid value '0' for '--duration <DURATION>': expected a whole number from 1 to 18446744073709551615",
         record},
        // Below zero: out of range, whether given apart or attached.
        {{"record", "--out", "X", "--duration", "-5"},
         "invalid value '-5' for '--duration <DURATION>': expected a whole number from 1 to 18446744073709551615",
         record},
        {{"record", "--out", "X", "--duration=-1"},
         "invalid value '-1' for '--duration <DURATION>': expected a whole number from 1 to 18446744073709551615",
         record},
        // Another whole-number option still reads "-1" after it as a switch.
        {{"record", "--out", "X", "--window-id", "-1"}, "a value is required for '--window-id <WINDOW_ID>' but none was supplied",
         record},
        {{"record", "--out", "X", "--duration", "18446744073709551616"},
         "invalid value '18446744073709551616' for '--duration <DURATION>': expected a whole number from 1 to "
         "18446744073709551615",
         record},
        {{"record", "--out", "X", "--window-id", "4294967296"},
         "invalid value '4294967296' for '--window-id <WINDOW_ID>': expected a whole number from 0 to 4294967295",
         record},
        {{"record", "--out", "X", "--window-id", "0x100000000"},
         "invalid value '0x100000000' for '--window-id <WINDOW_ID>': expected a whole number from 0 to 4294967295",
         record},
        {{"record", "--out", "X", "--window-id", "0x"},
         "invalid value '0x' for '--window-id <WINDOW_ID>': expected a whole number from 0 to 4294967295 in decimal "
         "digits or as 0x and hexadecimal digits",
         record},
        {{"record", "--out", "X", "--window-id", "0x1g"},
         "invalid value '0x1g' for '--window-id <WINDOW_ID>': expected a whole number from 0 to 4294967295 in decimal "
         "digits or as 0x and hexadecimal digits",
         record},
        {{"record", "--out", "X", "--duration", "0x10"},
         "invalid value '0x10' for '--duration <DURATION>': expected a whole number from 1 to 18446744073709551615 in "
         "decimal digits",
         record},
        {{"record", "--out", "X", "--duration", "+5"},
         "invalid value '+5' for '--duration <DURATION>': expected a whole number from 1 to 18446744073709551615 in "
         "decimal digits",
         record},
        {{"record", "--out", "X", "--click-ripples", "false"}, "unexpected argument 'false' found", record},
        {{"record", "--out", "X", "--click-ripples=no"},
         "invalid value 'no' for '--click-ripples[=<CLICK_RIPPLES>]': expected true or false", record},
        {{"record", "--out", "X", "--quality", "RETINA"},
         "invalid value 'RETINA' for '--quality <QUALITY>': expected standard, retina or retina60", record},
        {{"record", "--out", "X", "--camera=yes"}, "unexpected value 'yes' for '--camera': it takes no value", record},
        {{"record", "--out", "X", "--out", "Y"}, "the argument '--out <OUT>' cannot be used more than once", record},
        {{"record", "--out", "X", "--camera", "--camera"}, "the argument '--camera' cannot be used more than once",
         record},
        {{"record", "--out", "X", "--quality", "retina", "--quality", "retina"},
         "the argument '--quality <QUALITY>' cannot be used more than once", record},
        {{"record", "--out"}, "a value is required for '--out <OUT>' but none was supplied", record},
        {{"record", "--out", "--camera"}, "a value is required for '--out <OUT>' but none was supplied", record},
        {{"record", "--duration", "5"}, "the following required arguments were not provided:", record},
        {{"record", "--out", "X", "-V"}, "unexpected argument '-V' found", record},
        {{"record", "--out", "X", "--Out", "Y"}, "unexpected argument '--Out' found", record},
        {{"record", "--out", "X", "--dur", "5"}, "unexpected argument '--dur' found", record},
        {{"stitch", "A", "--out", "X"}, "'<PROJECTS>...' needs at least 2 values but only 1 was given",
         "Usage: orvoplenk stitch --out <OUT> <PROJECTS>..."},
        {{"import", "A", "B", "--out", "X"}, "unexpected argument 'B' found", "Usage: orvoplenk import --out <OUT> <VIDEO>"},
        {{"render", "P", "--out", "o.mp4", "--qp", "9"},
         "invalid value '9' for '--qp <QP>': expected a whole number from 10 to 40", render},
        {{"render", "P", "--out", "o.mp4", "--qp", "41"},
         "invalid value '41' for '--qp <QP>': expected a whole number from 10 to 40", render},
        {{"render", "P", "--out", "o.mp4", "--fps", "0"},
         "invalid value '0' for '--fps <FPS>': expected a whole number from 1 to 255", render},
        {{"render", "P", "--out", "o.mp4", "--fps", "256"},
         "invalid value '256' for '--fps <FPS>': expected a whole number from 1 to 255", render},
        {{"render", "P", "--out", "o.mp4", "--fps", "-1"}, "a value is required for '--fps <FPS>' but none was supplied",
         render},
        {{"render", "P", "--out", "o.mp4", "--long-edge", ""},
         "invalid value '' for '--long-edge <LONG_EDGE>': expected a whole number from 0 to 4294967295 in decimal "
         "digits",
         render},
        {{"render", "P", "--out", "o.mp4", "--qp", "20", "--qp", "20"},
         "the argument '--qp <QP>' cannot be used more than once", render},
        {{"guide", "P", "--out", "g", "--language", "de"},
         "invalid value 'de' for '--language <LANGUAGE>': expected en or uk",
         "Usage: orvoplenk guide [OPTIONS] --out <OUT> <PROJECT>"},
        {{"review", "P", "--out", "R", "--language", "EN"},
         "invalid value 'EN' for '--language <LANGUAGE>': expected uk or en",
         "Usage: orvoplenk review [OPTIONS] --out <OUT> <PROJECT>"},
        {{"serve-review", "F", "--listen", "localhost:8080"},
         "invalid value 'localhost:8080' for '--listen <LISTEN>': expected an IP address and port, such as "
         "127.0.0.1:8080 or [::1]:8080",
         "Usage: orvoplenk serve-review [OPTIONS] <FOLDER>"},
        {{"captions", "P", "--out", "a.srt", "--language", "\xff"},
         "invalid value '\xEF\xBF\xBD' for '--language <LANGUAGE>': the value is not valid UTF-8",
         "Usage: orvoplenk captions [OPTIONS] --out <OUT> <PROJECT>"},
        {{"paint"}, "unrecognized subcommand 'paint'", root},
        {{"Render", "P", "--out", "o.mp4"}, "unrecognized subcommand 'Render'", root},
        {{"--out", "X"}, "unexpected argument '--out' found", root},
        {{"help", "paint"}, "unrecognized subcommand 'paint'", root},
        {{"help", "render", "extra"}, "unexpected argument 'extra' found", root},
    };
    for (const Refused& c : cases) {
        auto parsed = parse(c.args);
        ASSERT_FALSE(parsed.has_value()) << joined(c.args);
        const ParserExit& exit = parsed.error();
        EXPECT_EQ(exit.status, 2) << joined(c.args);
        EXPECT_EQ(exit.stream, ParserExit::Stream::err) << joined(c.args);
        const std::string first_line = exit.text.substr(0, exit.text.find('\n'));
        EXPECT_EQ(first_line, "error: " + c.message) << joined(c.args);
        EXPECT_NE(exit.text.find("\n\n" + c.usage + "\n\n"), std::string::npos) << exit.text;
    }
}

TEST(Parser, MissingRequiredArgumentsAreListedInDeclarationOrder) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"render"}, "\n  <PROJECT>\n  --out <FILE>\n"},
        {{"render", "P"}, "\n  --out <FILE>\n"},
        {{"stitch"}, "\n  <PROJECTS>...\n  --out <OUT>\n"},
        {{"serve-review", "--listen", "127.0.0.1:1"}, "\n  <FOLDER>\n"},
    };
    for (const auto& [args, listed] : cases) {
        auto parsed = parse(args);
        ASSERT_FALSE(parsed.has_value()) << joined(args);
        EXPECT_EQ(parsed.error().status, 2);
        EXPECT_EQ(parsed.error().text.find("error: the following required arguments were not provided:" + listed), 0u)
            << parsed.error().text;
    }
}

TEST(Parser, HelpAndVersionPrintOnStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> args;
        std::string starts_with;
    };
    const Case cases[] = {
        {{"-V"}, "orvoplenk 0.21.60\n"},
        {{"--version"}, "orvoplenk 0.21.60\n"},
        {{"-h"}, "Local-first screen recording editor\n\nUsage: orvoplenk <COMMAND>\n"},
        {{"--help"}, "Local-first screen recording editor\n"},
        {{"help"}, "Local-first screen recording editor\n"},
        {{"help", "--help"}, "Local-first screen recording editor\n"},
        {{"help", "help"}, "Local-first screen recording editor\n"},
        {{"help", "render"}, "Composite a .orvoplenk project and export H.264 MP4 or a looping GIF\n"},
        {{"render", "--help"}, "Composite a .orvoplenk project and export H.264 MP4 or a looping GIF\n"},
        // Help wins over what is still missing, but not over an error met before it.
        {{"stitch", "A", "-h"}, "Assemble finished projects in the specified order. Each becomes an editable scene\n"},
        {{"guide", "--language", "en", "--help", "--language", "de"}, "Export an illustrated HTML guide"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.args);
        ASSERT_FALSE(parsed.has_value()) << joined(c.args);
        EXPECT_EQ(parsed.error().status, 0) << joined(c.args);
        EXPECT_EQ(parsed.error().stream, ParserExit::Stream::out) << joined(c.args);
        EXPECT_EQ(parsed.error().text.rfind(c.starts_with, 0), 0u) << joined(c.args) << "\n" << parsed.error().text;
    }
    auto late = parse({"render", "P", "--qp", "99", "--help"});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().status, 2);
}

TEST(Parser, NoArgumentsGiveTheRootHelpOnStandardErrorWithStatusTwo) {
    auto none = parse({});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().status, 2);
    EXPECT_EQ(none.error().stream, ParserExit::Stream::err);
    auto help = parse({"--help"});
    ASSERT_FALSE(help.has_value());
    EXPECT_EQ(none.error().text, help.error().text);
}

}  // namespace
}  // namespace orvo::cli
