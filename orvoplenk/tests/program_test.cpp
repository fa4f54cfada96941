// The built program: exactly what it prints on each stream and its exit status.

#include "program_runner.hpp"
#include "project_folder_fixture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "words.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::cli {
namespace {

using testing::joined;
using testing::run_program;

const std::string kRootHelp =
    "Local-first screen recording editor\n"
    "\n"
    "Usage: orvoplenk <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  record        Record the main display and pointer into a new local project\n"
    "  stitch        Assemble finished projects in the specified order. Each becomes an editable scene\n"
    "  import        Create a new editable project from a local video\n"
    "  captions      Transcribe a local project audio track with whisper.cpp and export edited-time SRT\n"
    "  guide         Export an illustrated HTML guide or a WebVTT chapter track. Suggest frames if no steps are saved\n"
    "  review        Export a portable video review with optional captions, resources and feedback\n"
    "  serve-review  Host one exported review. Stop with Ctrl+C. Use a specific LAN IP to share with nearby devices\n"
    "  render        Composite a .orvoplenk project and export H.264 MP4 or a looping GIF\n"
    "  help          Print this help or the help of the given subcommand\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

const std::string kRenderHelp =
    "Composite a .orvoplenk project and export H.264 MP4 or a looping GIF\n"
    "\n"
    "Usage: orvoplenk render [OPTIONS] --out <FILE> <PROJECT>\n"
    "\n"
    "Arguments:\n"
    "  <PROJECT>\n"
    "\n"
    "Options:\n"
    "      --out <FILE>\n"
    "      --long-edge <LONG_EDGE>  Set the longest output side in pixels, preserving aspect ratio (even, 2..4096)\n"
    "      --fps <FPS>              Output frames per second (GIF defaults to 15 and supports up to 50)\n"
    "      --qp <QP>                MP4 quantizer (10\u201340). Lower values preserve more detail. Default 17\n"
    "  -h, --help                   Print help\n";

std::string refused(const std::string& message, const std::string& usage, const std::string& help_call) {
    return "error: " + message + "\n\n" + usage + "\n\nFor more information, try '" + help_call + "'.\n";
}

struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

void expect_runs(const Case& c) {
    const auto r = run_program(c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, c.err) << joined(c.args);
}

TEST(Program, ParserExitsPrintExactlyOnTheirStream) {
    const std::string render_usage = "Usage: orvoplenk render [OPTIONS] --out <FILE> <PROJECT>";
    const std::string record_usage = "Usage: orvoplenk record [OPTIONS] --out <OUT>";
    const Case cases[] = {
        {{}, 2, "", kRootHelp},
        {{"--help"}, 0, kRootHelp, ""},
        {{"help"}, 0, kRootHelp, ""},
        {{"-V"}, 0, "orvoplenk 0.21.60\n", ""},
        {{"render", "-h"}, 0, kRenderHelp, ""},
        {{"help", "render"}, 0, kRenderHelp, ""},
        {{"render", "P", "--out", "o.mp4", "--qp", "9"}, 2, "",
         refused("invalid value '9' for '--qp <QP>': expected a whole number from 10 to 40", render_usage,
                 "orvoplenk render --help")},
        {{"render", "P", "--out", "o.mp4", "--fps=0"}, 2, "",
         refused("invalid value '0' for '--fps <FPS>': expected a whole number from 1 to 255", render_usage,
                 "orvoplenk render --help")},
        {{"render", "P"}, 2, "",
         refused("the following required arguments were not provided:\n  --out <FILE>", render_usage,
                 "orvoplenk render --help")},
        {{"record", "--out", "X", "--duration", "0"}, 2, "",
         refused("invalid value '0' for '--duration <DURATION>': expected a whole number from 1 to "
                 "18446744073709551615",
                 record_usage, "orvoplenk record --help")},
        {{"record", "--out", "X", "--click-ripples", "false"}, 2, "",
         refused("unexpected argument 'false' found", record_usage, "orvoplenk record --help")},
        {{"record", "--out", "X", "--out", "Y"}, 2, "",
         refused("the argument '--out <OUT>' cannot be used more than once", record_usage, "orvoplenk record --help")},
        {{"stitch", "A", "--out", "X"}, 2, "",
         refused("'<PROJECTS>...' needs at least 2 values but only 1 was given",
                 "Usage: orvoplenk stitch --out <OUT> <PROJECTS>...", "orvoplenk stitch --help")},
        {{"serve-review", "F", "--listen", "localhost:8080"}, 2, "",
         refused("invalid value 'localhost:8080' for '--listen <LISTEN>': expected an IP address and port, such as "
                 "127.0.0.1:8080 or [::1]:8080",
                 "Usage: orvoplenk serve-review [OPTIONS] <FOLDER>", "orvoplenk serve-review --help")},
        {{"paint"}, 2, "", refused("unrecognized subcommand 'paint'", "Usage: orvoplenk <COMMAND>", "orvoplenk --help")},
    };
    for (const Case& c : cases) expect_runs(c);
}

// The small project folder written by hand.
class HandWrittenProject : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::core::testing::write_project_folder(bundle());
    }
    std::string bundle() const { return (dir / "demo.orvoplenk").string(); }
    void write(const std::string& name, const std::string& text) const { dir.write("demo.orvoplenk/" + name, text); }

    orvo::test_support::TempDir dir;
};

TEST_F(HandWrittenProject, RenderNamesTheProjectOfALoadErrorAndPassesOnMovieErrors) {
    const std::string out = (dir / "out.mp4").string();
    // The screen movie here is an empty file: the export's movie reader refuses it, and the
    // movie is named with its project.
    expect_runs({{"render", bundle(), "--out", out, "--qp", "17", "--fps", "30"},
                 1,
                 "",
                 "Error: Не вдалося прочитати відео screen.mp4 проєкту " + bundle() +
                     "\n\nCaused by:\n    no moov box found\n"});
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written";

    // Failures of the load come first, under the project's name.
    const Case load_failures[] = {
        {{"render", (dir / "absent.orvoplenk").string(), "--out", out}, 1, "",
         "Error: Не вдалося відкрити проєкт " + (dir / "absent.orvoplenk").string() +
             "\n\nCaused by:\n    reading project directory: No such file or directory\n"},
    };
    for (const Case& c : load_failures) expect_runs(c);

    std::filesystem::remove(dir / "demo.orvoplenk" / "screen.mp4");
    expect_runs({{"render", bundle(), "--out", out}, 1, "",
                 "Error: Не вдалося відкрити проєкт " + bundle() + "\n\nCaused by:\n    reading screen.mp4: No such file or directory\n"});
    write("project.json", "{\"schema_version\": 7}");
    const auto r = run_program({"render", bundle(), "--out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: Не вдалося відкрити проєкт " + bundle() + "\n\nCaused by:\n    invalid project.json: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace orvo::cli
