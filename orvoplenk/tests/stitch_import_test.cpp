// orvoplenk stitch and import as programs on projects and movies made here: silent success,
// results that load (and a stitched project that orvoplenk render renders), the engine's
// message for an existing --out.

#include "program_runner.hpp"
#include "project_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::cli {
namespace {

using namespace orvo::capture::testing;
using testing::run_program;

TEST(StitchProgram, JoinsTwoProjectsSilentlyAndTheResultRenders) {
    test_support::TempDir dir;
    make_project(dir / "A.orvoplenk", "320x240", kSecond);
    make_project(dir / "B.orvoplenk", "320x240", kSecond);
    const std::string out = dir.file("J.orvoplenk");

    const auto r = run_program({"stitch", dir.file("A.orvoplenk"), dir.file("B.orvoplenk"), "--out", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(load_project(out).manifest.scenes.size(), 2u);

    const auto rendered = run_program({"render", out, "--out", dir.file("j.mp4")});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(rendered.out.starts_with("Wrote " + dir.file("j.mp4") + " (60 frames, ")) << rendered.out;

    const auto again = run_program({"stitch", dir.file("A.orvoplenk"), dir.file("B.orvoplenk"), "--out", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "Error: Choose a new .orvoplenk project\n");
}

TEST(ImportProgram, MakesAProjectSilentlyAndRefusesAnExistingOut) {
    test_support::TempDir dir;
    make_screen_movie(dir / "movie.mp4", "320x240", kSecond);
    const std::string out = dir.file("P.orvoplenk");

    const auto r = run_program({"import", dir.file("movie.mp4"), "--out", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(load_project(out).manifest.screen, "screen.mp4");

    const auto again = run_program({"import", dir.file("movie.mp4"), "--out", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "Error: A project with this name already exists\n");
}

}  // namespace
}  // namespace orvo::cli
