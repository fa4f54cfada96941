// Every writing command of orvoplenk stopped while its hidden temporary
// exists: a stop signal (SIGTERM, Ctrl+C's SIGINT, the terminal's SIGHUP)
// leaves no temporary and the destination as it was; SIGKILL leaves the
// temporary, and the next run to the same place removes it and finishes.

#include "program_runner.hpp"
#include "project_fixture.hpp"
#include "timeline_fixture.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/marked_processes.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using namespace orvo::capture::testing;
using test_support::running_with;
using test_support::runs;

// The hidden temporaries of our writers in a folder: ".orvo-…"; with
// `written`, only those that hold something already (a file with bytes, a
// folder with an entry).
std::vector<std::string> temporaries_in(const fs::path& folder, bool written = false) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (!e.path().filename().string().starts_with(".orvo-")) continue;
        if (written) {
            std::error_code gone;
            const bool has = fs::is_directory(e.path(), gone) ? !fs::is_empty(e.path(), gone)
                                                              : fs::file_size(e.path(), gone) > 0;
            if (gone || !has) continue;
        }
        out.push_back(e.path().filename().string());
    }
    return out;
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGKILL: return "SIGKILL";
    }
    return std::to_string(signal);
}

// Inputs made once: a ten-second project with guide steps and a voice track,
// two projects to stitch, a movie with sound to import, the stand-in
// recogniser on a search folder of its own.
class WriterStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir;
        const fs::path& d = dir_->path();
        make_project(d / "talk.orvoplenk", "640x360", Tick::from_units(10, 1), {}, [](core::Manifest& m) {
            for (int i = 0; i < 20; ++i)
                m.steps.push_back(core::GuideStep{Tick::from_units(i * 500, 1000), "Step " + std::to_string(i), {}});
            m.audio = {core::testing::audio_track("voice.wav", 10)};
        });
        make_tone(d / "talk.orvoplenk/voice.wav", Tick::from_units(10, 1));
        make_project(d / "A.orvoplenk", "640x360", Tick::from_units(4, 1));
        make_project(d / "B.orvoplenk", "640x360", Tick::from_units(4, 1));
        ffmpeg(Args{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", (d / "movie.mp4").string()});
        fs::create_directories(d / "bin");
        fs::create_symlink(ORVO_WHISPER_STAND_IN, d / "bin/whisper-cli");
        dir_->write("model.bin", "not a real model");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    struct Writer {
        const char* what;
        std::vector<std::string> args;  // with "{out}" for the destination's path
        const char* out;                // the destination, in the case's own folder
        bool folder_output;             // a folder that must not exist beforehand
        bool in_tmpdir;                 // its temporary is in TMPDIR, not beside the destination
    };

    static std::vector<Writer> writers() {
        const std::string d = dir_->path().string();
        return {
            {"render MP4", {"render", d + "/talk.orvoplenk", "--out", "{out}"}, "talk.mp4", false, false},
            {"render GIF", {"render", d + "/talk.orvoplenk", "--out", "{out}", "--fps", "10"}, "talk.gif", false, false},
            {"guide", {"guide", d + "/talk.orvoplenk", "--out", "{out}"}, "guide.html", false, false},
            {"review", {"review", d + "/talk.orvoplenk", "--out", "{out}"}, "talk.orvoview", true, false},
            {"stitch", {"stitch", d + "/A.orvoplenk", d + "/B.orvoplenk", "--out", "{out}"}, "J.orvoplenk", true, false},
            {"import", {"import", d + "/movie.mp4", "--out", "{out}"}, "M.orvoplenk", true, false},
            {"captions", {"captions", d + "/talk.orvoplenk", "--out", "{out}", "--model", d + "/model.bin"},
             "talk.srt", false, true},
        };
    }

    // Starts the writer into `place`, waits for its temporary (the moment it
    // appears, or with `midway` once it holds something) and sends the signal;
    // gives how it ended and the temporaries then left.
    struct Stopped {
        platform::ExitStatus status;
        std::vector<std::string> left;
        bool seen = false;
    };
    // The writer's run into `place`, with TMPDIR in it and the stand-in recogniser on PATH
    // (`first_bin` before it); `env` is put over the rest.
    static platform::SpawnRequest run_of(const Writer& w, const fs::path& place, const std::vector<std::string>& env = {},
                                         const fs::path& first_bin = {}) {
        fs::create_directories(place / "tmp");
        std::vector<std::string> args;
        for (const std::string& a : w.args) args.push_back(a == "{out}" ? (place / w.out).string() : a);
        platform::SpawnRequest request{ORVOPLENK_PROGRAM, args, {}, {}, {}, {}};
        // A group of its own, so that SIGKILL takes the helpers it started with it, as a
        // killed session does; the stop signals go to the program alone.
        request.own_process_group = true;
        const std::string bin = (first_bin.empty() ? "" : first_bin.string() + ":") + (dir_->path() / "bin").string();
        request.env = {"TMPDIR=" + (place / "tmp").string(), "PATH=" + bin + ":" + std::getenv("PATH"),
                       "ORVO_STAND_IN_SECONDS=5", "ORVO_STAND_IN_WORDS=[[1000,1400,\"Hello\"]]"};
        for (const std::string& entry : env) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(request.env, [&](const std::string& e) { return e.starts_with(name); });
            request.env.push_back(entry);
        }
        return request;
    }

    static Stopped stop(const Writer& w, const fs::path& place, int signal, bool midway = false) {
        auto child = platform::spawn(run_of(w, place));
        EXPECT_TRUE(child.has_value());
        if (!child) return {};
        const fs::path watched = w.in_tmpdir ? place / "tmp" : place;
        Stopped s;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (!temporaries_in(watched, midway).empty()) {
                s.seen = true;
                ::kill(signal == SIGKILL ? -child->pid() : child->pid(), signal);
                break;
            }
            if (auto done = child->try_wait(); done && done->has_value()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto ended = child->wait();
        EXPECT_TRUE(ended.has_value());
        if (ended) s.status = *ended;
        s.left = temporaries_in(watched);
        return s;
    }

    static test_support::TempDir* dir_;
};

test_support::TempDir* WriterStop::dir_ = nullptr;

const std::string kOld = "the file that was there before\n";

TEST_F(WriterStop, AStopSignalLeavesNoTemporaryAndTheDestinationAsItWas) {
    int n = 0;
    for (const Writer& w : writers()) {
        // SIGTERM once the writer is under way, the others the moment its temporary appears.
        for (const auto& [signal, midway] : {std::pair{SIGTERM, true}, {SIGINT, false}, {SIGHUP, false}}) {
            SCOPED_TRACE(std::string(w.what) + ", " + signal_name(signal) + (midway ? " midway" : " at once"));
            const fs::path place = dir_->path() / ("stop-" + std::to_string(n++));
            fs::create_directories(place);
            if (!w.folder_output) test_support::write_file(place / w.out, {reinterpret_cast<const std::uint8_t*>(kOld.data()), kOld.size()});
            const Stopped s = stop(w, place, signal, midway);
            ASSERT_TRUE(s.seen) << "no temporary was seen before the program ended";
            EXPECT_EQ(s.status.signal, signal);
            EXPECT_EQ(s.left, std::vector<std::string>{});
            EXPECT_EQ(temporaries_in(place), std::vector<std::string>{});
            if (w.folder_output) {
                EXPECT_FALSE(fs::exists(place / w.out));
            } else {
                const auto bytes = test_support::read_file(place / w.out);
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kOld);
            }
        }
    }
}

TEST_F(WriterStop, TheTemporaryOfAKilledRunGoesWithTheNextRunToTheSamePlace) {
    int n = 0;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path place = dir_->path() / ("kill-" + std::to_string(n++));
        fs::create_directories(place);
        const Stopped killed = stop(w, place, SIGKILL);
        ASSERT_TRUE(killed.seen) << "no temporary was seen before the program ended";
        EXPECT_EQ(killed.status.signal, SIGKILL);
        ASSERT_EQ(killed.left.size(), 1u) << "a killed run leaves its temporary";
        EXPECT_TRUE(killed.left[0].starts_with(".orvo-")) << killed.left[0];

        std::vector<std::string> args;
        for (const std::string& a : w.args) args.push_back(a == "{out}" ? (place / w.out).string() : a);
        std::vector<std::string> words{"env", "TMPDIR=" + (place / "tmp").string(),
                                       "PATH=" + (dir_->path() / "bin").string() + ":" + std::getenv("PATH"),
                                       "ORVO_STAND_IN_WORDS=[[1000,1400,\"Hello\"]]"};
        // Under the address sanitizer, its leak checker crashes at the guide's exit reading the
        // GL driver's thread-local blocks ("Tracer caught signal 11", every run); this run is
        // about the temporary, and the guide's leaks are checked where it runs on its own.
        if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr && std::string_view(w.what) == "guide")
            words.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        words.push_back(ORVOPLENK_PROGRAM);
        words.insert(words.end(), args.begin(), args.end());
        const auto again = test_support::run(words, test_support::Stderr::capture);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(temporaries_in(place), std::vector<std::string>{});
        EXPECT_EQ(temporaries_in(place / "tmp"), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(place / w.out));
    }
}

// A writer that runs another program (the recogniser for captions, ffmpeg for import) sent
// SIGTERM alone, as kill(1) does, rather than with its whole group as Ctrl+C is: that program
// ends with it, and no temporary is left. The programs are stand-ins that take their time.
TEST_F(WriterStop, TheProgramAWriterRunsEndsWithIt) {
    const fs::path late_bin = dir_->path() / "late-bin";
    fs::create_directories(late_bin);
    fs::create_symlink(ORVO_FFMPEG_IMPORT_STAND_IN, late_bin / "ffmpeg");
    const std::vector<std::string> slow{"ORVO_STAND_IN_SECONDS=60", "ORVO_FFMPEG_STAND_IN=late",
                                        "ORVO_FFMPEG_STAND_IN_SECONDS=60"};
    int n = 0;
    for (const Writer& w : writers()) {
        const std::string what = w.what;
        if (what != "captions" && what != "import") continue;
        const std::string program = what == "captions" ? "whisper-cli" : "ffmpeg";
        SCOPED_TRACE(what);
        const fs::path place = dir_->path() / ("children-" + std::to_string(n++));
        fs::create_directories(place);
        const std::string mark = "ORVO_WRITER_STOP_MARK=" + place.string();
        std::vector<std::string> env = slow;
        env.push_back(mark);
        auto child = platform::spawn(run_of(w, place, env, late_bin));
        ASSERT_TRUE(child.has_value());
        bool running = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!running && std::chrono::steady_clock::now() < until) {
            for (const pid_t pid : running_with(mark, child->pid())) running = running || runs(pid, program);
            if (auto done = child->try_wait(); done && done->has_value()) break;
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(running) << "the writer ended before " << program << " was seen";
        ::kill(child->pid(), SIGTERM);
        const auto ended = child->wait();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->signal, SIGTERM);
        const std::vector<pid_t> left = running_with(mark, -1);
        EXPECT_EQ(left, std::vector<pid_t>{}) << "programs of the writer still running";
        for (const pid_t pid : left) ::kill(pid, SIGKILL);
        EXPECT_EQ(temporaries_in(place), std::vector<std::string>{});
        EXPECT_EQ(temporaries_in(place / "tmp"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(place / w.out));
    }
}

}  // namespace
}  // namespace orvo::cli
