// Recording processes killed with SIGKILL: during the second take of a real session (Xvfb and
// PulseAudio), and at random instants of a two-take publication.

#include "take_fixture.hpp"
#include "take_folders.hpp"

#include "orvo_capture/interrupted.hpp"
#include "orvo_platform/process.hpp"

#include <random>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::capture::take_testing {
namespace {

// The runner with its standard output a pipe of ours.
struct Runner {
    platform::Child child;
    core::UniqueFd out;
};

Runner start_runner(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    core::UniqueFd read_end(fds[0]), write_end(fds[1]);
    platform::SpawnRequest request;
    request.program = ORVO_FAULT_RUNNER;
    request.args = args;
    request.out = platform::Stdio::descriptor(write_end.get());
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(request);
    if (!child) throw std::runtime_error(child.error().message());
    return Runner{std::move(*child), std::move(read_end)};
}

// Waits for a line on the runner's output; false when it ended or nothing came in time.
bool wait_line(Runner& r, const std::string& line, std::chrono::seconds limit) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{r.out.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(r.out.get(), chunk, sizeof chunk);
        if (n <= 0) return false;
        seen.append(chunk, static_cast<std::size_t>(n));
        if (seen.find(line + "\n") != std::string::npos) return true;
    }
    return false;
}

std::vector<fs::path> takes_folders(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("OrvoPlenk Takes ", 0) == 0) out.push_back(e.path());
    return out;
}

// The takes folder is then the session's interrupted recording: recovery finishes the second
// take from its journal and joins both, as the session would have, beside the destination.
TEST(SessionFault, KilledDuringTheSecondTakeLeavesTheFirstTakeThatLoadsAndNoDestinationAndRecoveryJoinsBoth) {
    ts::Scene scene = start_scene({scene_window("100,100,800,600", "Fault scene", "E03030,30C040,3050E0,E0D030", true)});
    ts::TempDir dir;
    const fs::path destination = dir / "Recording.orvoplenk";
    Runner runner = start_runner({"session", destination.string()});
    ASSERT_TRUE(wait_line(runner, "second take", 60s));
    std::this_thread::sleep_for(2000ms);  // past the second take's first index
    auto killed = runner.child.kill();
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->signal, SIGKILL);

    const auto folders = takes_folders(dir.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(core::timeline::Project::load((folders[0] / "Take-0001.orvoplenk").c_str()).has_value());
    EXPECT_FALSE(fs::exists(destination));
    auto first = core::timeline::Project::load((folders[0] / "Take-0001.orvoplenk").c_str());
    ASSERT_TRUE(first.has_value());

    EXPECT_EQ(interrupted::find_interrupted(destination), folders);
    const auto outcomes = interrupted::recover_beside(destination);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].folder, folders[0]);
    ASSERT_TRUE(outcomes[0].project.has_value()) << outcomes[0].note();
    EXPECT_EQ(*outcomes[0].project, dir / "Recording (recovered).orvoplenk");
    auto joined = core::timeline::Project::load(outcomes[0].project->c_str());
    ASSERT_TRUE(joined.has_value()) << joined.error().to_string();
    ASSERT_EQ(joined->manifest.scenes.size(), 2u) << "both takes";
    const core::Manifest& one = first->manifest;
    const Tick first_kept = one.trim ? one.trim->end - one.trim->start : one.duration;
    EXPECT_GT(joined->manifest.duration, first_kept + Tick::from_seconds(0.1)) << "some of the second take";
    EXPECT_TRUE(takes_folders(dir.path()).empty());
    EXPECT_FALSE(fs::exists(destination));
}

TEST(SessionFault, KilledAtRandomDuringAPublicationLeavesNoDestinationOrAWholeOne) {
    ts::TempDir dir;
    const fs::path prepared = dir / "prepared";
    fs::create_directory(prepared);
    testing::TakeSpec first, second;
    first.microphone = second.microphone = "Mic";
    testing::make_take_folder(PLENK_ENCODE, prepared / "Take-0001.orvoplenk", first);
    testing::make_take_folder(PLENK_ENCODE, prepared / "Take-0002.orvoplenk", second);
    const std::string manifests[2] = {testing::read_text(prepared / "Take-0001.orvoplenk" / "project.json"),
                                      testing::read_text(prepared / "Take-0002.orvoplenk" / "project.json")};

    // How long a whole publication takes here, to spread the kills over it.
    auto timed = [&](int i) {
        const fs::path folder = dir / ("OrvoPlenk Takes run" + std::to_string(i));
        fs::copy(prepared, folder, fs::copy_options::recursive);
        return folder;
    };
    const auto before = std::chrono::steady_clock::now();
    {
        const fs::path folder = timed(99);
        const fs::path destination = dir / "whole.orvoplenk";
        Runner r = start_runner({"publish", destination.string(), folder.string(),
                                 (folder / "Take-0001.orvoplenk").string(), (folder / "Take-0002.orvoplenk").string()});
        auto status = r.child.wait();
        ASSERT_TRUE(status && status->success());
    }
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);

    std::mt19937 random(20261219);
    std::uniform_int_distribution<long> instant(0, whole.count() + 50);
    int complete = 0;
    for (int i = 0; i < 20; ++i) {
        const fs::path folder = timed(i);
        const fs::path destination = dir / ("Recording " + std::to_string(i) + ".orvoplenk");
        Runner r = start_runner({"publish", destination.string(), folder.string(),
                                 (folder / "Take-0001.orvoplenk").string(), (folder / "Take-0002.orvoplenk").string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(instant(random)));
        ASSERT_TRUE(r.child.kill());
        if (fs::exists(destination)) {
            ++complete;
            auto p = core::timeline::Project::load(destination.c_str());
            EXPECT_TRUE(p) << "kill " << i << ": " << (p ? "" : p.error().to_string());
            EXPECT_TRUE(fs::exists(destination / "microphone.wav"));
        }
        EXPECT_EQ(testing::read_text(folder / "Take-0001.orvoplenk" / "project.json"), manifests[0]) << i;
        EXPECT_EQ(testing::read_text(folder / "Take-0002.orvoplenk" / "project.json"), manifests[1]) << i;
        EXPECT_TRUE(fs::exists(folder / "Take-0002.orvoplenk" / "screen.mp4")) << i;
    }
    std::printf("publications finished before their kill: %d of 20 (a whole one takes %lld ms)\n", complete,
                static_cast<long long>(whole.count()));
}

}  // namespace
}  // namespace orvo::capture::take_testing
