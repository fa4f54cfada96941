// orvoplenk record onto a disk that fills during the take: a 3 MB tmpfs (mounted here, so the
// case needs root), system sound from the private PulseAudio writing 192 kB a second. The take
// ends where the sound file could not grow, its staging folder is left with what was written
// and named in the message with the way out, and once there is room the next record into the
// same place publishes it as "F (recovered).orvoplenk", which loads and plays.

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/small_disk.hpp"
#include "record_environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using namespace orvo;
using namespace orvo::cli::testing;
namespace fs = std::filesystem;

using ts::SmallDisk;

TEST(RecordFullDisk, WhatWasRecordedUntilTheDiskFilledIsKeptNamedAndRecoveredOnceThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ts::TempDir dir;
    const fs::path disk = dir / "disk";
    SmallDisk small(disk, "3m");
    ASSERT_TRUE(small.mounted());
    const fs::path out = disk / "F.orvoplenk";

    const Driven d = drive(dir, "--duration 20 --system-audio", {}, true, out.string());
    EXPECT_EQ(d.status, 1) << d.err;
    EXPECT_FALSE(fs::exists(out));
    // The message names the staging folder, which holds the media written until then.
    fs::path staging;
    for (const auto& e : fs::directory_iterator(disk))
        if (e.path().filename().string().starts_with(".orvoplenk-")) staging = e.path();
    ASSERT_FALSE(staging.empty()) << "the staging folder was removed:\n" << d.err;
    EXPECT_NE(d.err.find(staging.string()), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("звільніть місце й знову запустіть запис у те саме місце"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("No space left on device"), std::string::npos) << d.err;
    const auto kept = entries(staging);
    EXPECT_TRUE(kept.contains("screen.mp4") && kept.contains("system.wav")) << d.err;
    const auto sound_bytes = fs::file_size(staging / "system.wav");
    EXPECT_GT(sound_bytes, 2'000'000u);  // most of the disk: over 10 s of sound

    ASSERT_TRUE(small.grow("64m"));
    const Driven again = drive(dir, "--duration 1", {}, true, out.string());
    EXPECT_EQ(again.status, 0) << again.err;
    const fs::path recovered = disk / "F (recovered).orvoplenk";
    EXPECT_NE(again.err.find(recovered.string()), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(staging));
    auto project = core::timeline::Project::load(recovered.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const auto& m = project->manifest;
    ASSERT_EQ(m.audio.size(), 1u);
    const double sound_seconds = m.audio[0].length.to_seconds();
    std::printf("kept until the disk filled: %.2f s of screen, %.2f s of system sound (%ju bytes)\n",
                m.duration.to_seconds(), sound_seconds, static_cast<std::uintmax_t>(sound_bytes));
    EXPECT_GT(sound_seconds, 10.0);
    EXPECT_GT(m.duration.to_seconds(), sound_seconds);
    expect_plays(recovered / m.screen);
    expect_plays(recovered / m.audio[0].asset);
}

}  // namespace
