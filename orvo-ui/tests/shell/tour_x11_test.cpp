// The tour's editing steps on the editor under Xvfb: the sample project made
// once in the recordings folder and kept, the remembered practice project,
// and the tour hidden when the sample cannot be made.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvo::ui::shell {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using testing::Harness;
using testing::write_bundle;
namespace fs = std::filesystem;

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
}

class TourProject : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
    fs::path recordings = home / "Videos" / "OrvoPlenk";
};

TEST_F(TourProject, AnEditingStepWithoutAProjectCreatesTheSampleOnceAndKeepsIt) {
    Harness h;
    h.start();
    Language::activate(Language::English);  // the start-up takes the stored language
    Editor& e = *h.editor;
    h.frames(2);
    EXPECT_FALSE(e.clip.has_value());
    EXPECT_FALSE(fs::exists(recordings));

    e.tour.step = 3;
    e.tour.saved = TourProgress::at(3);
    h.frames(3);
    ASSERT_TRUE(e.clip.has_value()) << e.status;
    const auto made = entries(recordings);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].filename().string().starts_with("Practice clip ")) << made[0];
    EXPECT_EQ(made[0].extension(), ".orvoplenk");
    EXPECT_EQ(e.project_folder, fs::canonical(made[0]));
    EXPECT_EQ(e.tour.project, e.project_folder);
    EXPECT_EQ(e.tour.step, 3u);
    EXPECT_TRUE(fs::exists(made[0] / "project.json"));

    // Further steps keep the one sample; it stays on disk after the editor ends.
    e.tour.step = 4;
    h.frames(3);
    EXPECT_EQ(entries(recordings).size(), 1u);
    h.rt.reset();
    EXPECT_TRUE(fs::exists(made[0] / "screen.mp4"));
}

TEST_F(TourProject, TheRememberedPracticeProjectIsOpenedInsteadOfASample) {
    TempDir projects;
    const fs::path bundle = projects / "Mine.orvoplenk";
    write_bundle(bundle);
    Harness h;
    h.start();
    Language::activate(Language::English);  // the start-up takes the stored language
    Editor& e = *h.editor;
    e.tour.project = bundle;
    e.tour.step = 5;
    h.frames(3);
    ASSERT_TRUE(e.clip.has_value()) << e.status;
    EXPECT_EQ(e.project_folder, fs::canonical(bundle));
    EXPECT_FALSE(fs::exists(recordings));
    EXPECT_EQ(e.tour.project, fs::canonical(bundle));
}

TEST_F(TourProject, AFailedSampleShowsTheErrorAndHidesTheTourRememberingItsStep) {
    // A file where the videos folder would be: the recordings folder cannot be made.
    std::ofstream(home / "Videos") << "in the way";
    Harness h;
    h.start();
    Language::activate(Language::English);  // the start-up takes the stored language
    Editor& e = *h.editor;
    e.tour.project = home / "gone.orvoplenk";
    e.tour.step = 8;
    e.tour.dirty = false;
    h.frames(2);
    EXPECT_FALSE(e.clip.has_value());
    EXPECT_EQ(e.tour.step, 0u);
    EXPECT_EQ(e.tour.saved, TourProgress::at(8));
    EXPECT_FALSE(e.tour.project.has_value());
    EXPECT_TRUE(e.status.starts_with("Couldn’t create " + recordings.string())) << e.status;
    // The step is remembered in the user defaults.
    std::ifstream in(h.data / "OrvoPlenk" / "user-defaults.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\"orvoplenk.onboarding.v1\":8"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvo::ui::shell
