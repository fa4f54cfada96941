// orvoplenk record when the sound server cannot be used, with the microphone, the system audio
// and both: no server at the address PULSE_SERVER gives, a plain PulseAudio server that refuses
// the connection (it asks for its cookie over TCP, and the recorder holds another), one with
// nothing to record, and the server killed in the middle of a take. Each cause gives one line, the same for every flag,
// in the recorder's language.

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/free_port.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "plain_pulse_server.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvo::cli::testing;

ts::X11Server* server = nullptr;
const auto* const kX11 = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

const char* const kSoundFlags[] = {"--microphone", "--system-audio", "--microphone --system-audio"};

ts::RunResult record(const fs::path& bundle, const std::string& flags, const std::vector<std::string>& env) {
    std::vector<std::string> argv{ORVOPLENK_PROGRAM, "record", "--out", bundle.string(), "--duration", "2"};
    for (const std::string& w : ts::words(flags)) argv.push_back(w);
    std::vector<std::string> with_display = env;
    with_display.push_back("DISPLAY=" + server->display());
    return ts::run(argv, ts::Stderr::join, with_display);
}

TEST(RecordSoundServer, EachCauseBeforeTheTakeGivesItsOneLineForEveryFlag) {
    ts::TempDir dir;
    const int port = ts::free_loopback_port();
    ASSERT_GT(port, 0);
    fs::create_directories(dir / "refusing");
    auto refusing = PlainPulseAudio::start(
        dir / "refusing", {"module-native-protocol-tcp listen=127.0.0.1 auth-anonymous=0 port=" + std::to_string(port)});
    ASSERT_TRUE(refusing.has_value()) << refusing.error();
    const fs::path wrong_cookie = dir / "wrong-cookie";
    std::ofstream(wrong_cookie) << std::string(256, 'x');
    struct Cause {
        const char* name;
        std::vector<std::string> env;
        std::string line;
    };
    const Cause causes[] = {
        {"no server at the address",
         {"PULSE_SERVER=unix:" + (dir / "no-server" / "native").string()},
         "Error: Звуковий сервер не працює. Запустіть PulseAudio або PipeWire (наприклад, systemctl --user start "
         "pipewire-pulse або pulseaudio --start) і почніть запис знову.\n"},
        {"the server refuses the cookie",
         {"PULSE_SERVER=tcp:127.0.0.1:" + std::to_string(port), "PULSE_COOKIE=" + wrong_cookie.string()},
         "Error: Звуковий сервер не дозволив OrvoPlenk під’єднатися. Записуйте від імені користувача, для якого працює "
         "сервер, і перевірте, що його ключ доступу (~/.config/pulse/cookie) той самий, що й у сервера.\n"},
    };
    for (const Cause& cause : causes) {
        for (const char* flags : kSoundFlags) {
            SCOPED_TRACE(std::string(cause.name) + " " + flags);
            const fs::path bundle = dir / "take.orvoplenk";
            const auto r = record(bundle, flags, cause.env);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, cause.line);
            EXPECT_FALSE(fs::exists(bundle));
        }
    }
}

// A server with no output and no input at all (its only sink unloaded): the system audio has no
// monitor to record and the microphone no source, each named for what is missing; with both,
// the system audio's, which is opened first.
TEST(RecordSoundServer, AServerWithNothingToRecordNamesWhatIsMissing) {
    ts::TempDir dir;
    auto pulse = PlainPulseAudio::start(dir.path());
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    for (const char* module : {"module-always-sink", "module-null-sink"})
        ASSERT_TRUE(ts::run({"pactl", "unload-module", module}, ts::Stderr::join, pulse->env()).ok()) << module;
    ASSERT_EQ(ts::run({"pactl", "list", "short", "sources"}, ts::Stderr::join, pulse->env()).out, "");
    const std::string no_microphone =
        "Error: Звуковий сервер не має мікрофона. Під’єднайте мікрофон або виберіть його в налаштуваннях звуку стільниці "
        "і почніть запис знову.\n";
    const std::string no_output =
        "Error: Звуковий сервер не має виходу, звук якого можна записати. Виберіть пристрій виведення в налаштуваннях "
        "звуку стільниці і почніть запис знову.\n";
    const std::string lines[] = {no_microphone, no_output, no_output};
    for (std::size_t k = 0; k < std::size(kSoundFlags); ++k) {
        SCOPED_TRACE(kSoundFlags[k]);
        const fs::path bundle = dir / "take.orvoplenk";
        const auto r = record(bundle, kSoundFlags[k], pulse->env());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, lines[k]);
        EXPECT_FALSE(fs::exists(bundle));
    }
}

constexpr const char* kTakeIntoFile = R"(out="$1"; shift; "$@" >"$out" 2>&1; echo $?)";

bool shows(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

// The server killed a second after "Recording." of a 4 s take: the take goes on and is
// published with its screen whole, its sound up to the kill, and the note.
TEST(RecordSoundServer, AServerKilledDuringTheTakeEndsOnlyItsSound) {
    const std::string note =
        "Звуковий сервер зупинився під час запису; звук закінчується там, де він зупинився. Запустіть PulseAudio або "
        "PipeWire знову перед наступним записом.\n";
    for (const char* flags : kSoundFlags) {
        SCOPED_TRACE(flags);
        ts::TempDir dir;
        auto pulse = PlainPulseAudio::start(dir.path());
        ASSERT_TRUE(pulse.has_value()) << pulse.error();
        ASSERT_TRUE(pulse->play_tone().has_value());
        const fs::path bundle = dir / "take.orvoplenk", output = dir / "output.txt";
        std::vector<std::string> args{output.string(), "env", "DISPLAY=" + server->display()};
        args.insert(args.end(), pulse->env().begin(), pulse->env().end());
        args.insert(args.end(), {ORVOPLENK_PROGRAM, "record", "--out", bundle.string(), "--duration", "4"});
        for (const std::string& w : ts::words(flags)) args.push_back(w);
        std::thread killer([&] {
            for (int i = 0; i < 600 && !shows(output, "Recording. Press Ctrl+C to finish."); ++i)
                std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(1s);
            pulse->kill();
        });
        const auto r = ts::run_shell(kTakeIntoFile, args, ts::Stderr::join);
        killer.join();
        std::ifstream in(output);
        const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(r.out, "0\n") << shown;
        EXPECT_NE(shown.find("Recording. Press Ctrl+C to finish.\n" + note), std::string::npos) << shown;
        EXPECT_NE(shown.find("Recorded " + bundle.string() + " (4.00 s"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
        auto project = orvo::core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const auto& m = project->manifest;
        const double kept_start = m.trim ? m.trim->start.to_seconds() : 0.0;
        for (const orvo::core::AudioTrack& track : m.audio) {
            const double sound_end = (track.at + track.length).to_seconds() - kept_start;
            std::printf("%s: %s ends %.3f s into the kept 4 s\n", flags, track.asset.c_str(), sound_end);
            EXPECT_GT(sound_end, 0.5) << track.asset;
            EXPECT_LT(sound_end, 2.5) << track.asset;
        }
        EXPECT_EQ(m.audio.size(), ts::words(flags).size());
    }
}

}  // namespace
