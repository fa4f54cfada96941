// The recordings folder and its label, with the home and configuration
// folders in a temporary folder and the real xdg-user-dir.

#include "orvo_ui/settings/defaults.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace orvo::ui;
using orvo::test_support::ScopedEnv;
using orvo::test_support::TempDir;

class RecordingsFolder : public ::testing::Test {
protected:
    void SetUp() override { orvo::Language::activate(orvo::Language::English); }
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
    void user_dirs(const std::string& content) {
        std::filesystem::create_directories(home / ".config");
        home.write(".config/user-dirs.dirs", content);
    }
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
};

TEST_F(RecordingsFolder, WithoutUserDirsTheVideosFolderOfTheHome) {
    const CaptureDefaults capture;
    EXPECT_EQ(capture.folder_label(), "~/Videos/OrvoPlenk");
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(capture.folder_label(), "~/Videos/OrvoPlenk");
    const auto expected = home / "Videos" / "OrvoPlenk";
    EXPECT_FALSE(std::filesystem::exists(expected));
    auto folder = capture.directory();
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(capture.directory().value(), expected);  // the second use finds it
}

TEST_F(RecordingsFolder, TheConfiguredVideosFolder) {
    user_dirs("# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    const CaptureDefaults capture;
    EXPECT_EQ(capture.folder_label(), "~/Filme/OrvoPlenk");
    EXPECT_EQ(capture.directory().value(), home / "Filme" / "OrvoPlenk");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Filme" / "OrvoPlenk"));

    TempDir elsewhere;
    user_dirs("XDG_VIDEOS_DIR=\"" + elsewhere.path().string() + "/media\"\n");
    EXPECT_EQ(capture.folder_label(), (elsewhere / "media" / "OrvoPlenk").string());

    // A file without a videos entry: the tool answers the home folder itself.
    user_dirs("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    EXPECT_EQ(capture.folder_label(), "~/Videos/OrvoPlenk");
    // A relative answer is no folder to use either.
    user_dirs("XDG_VIDEOS_DIR=\"films\"\n");
    EXPECT_EQ(capture.folder_label(), "~/Videos/OrvoPlenk");
    user_dirs("XDG_VIDEOS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(capture.folder_label(), "~/Videos/OrvoPlenk");
}

TEST_F(RecordingsFolder, WithoutTheToolTheVideosFolderOfTheHome) {
    user_dirs("XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    TempDir empty_path;
    ScopedEnv path("PATH", empty_path.path().string());
    EXPECT_EQ(CaptureDefaults{}.folder_label(), "~/Videos/OrvoPlenk");
}

TEST_F(RecordingsFolder, ASavedFolder) {
    TempDir saved;
    CaptureDefaults capture;
    capture.folder = saved / "takes";
    std::filesystem::create_directory(*capture.folder);
    EXPECT_EQ(capture.folder_label(), (saved / "takes").string());
    EXPECT_EQ(capture.directory().value(), saved / "takes");

    std::filesystem::remove(*capture.folder);
    auto gone = capture.directory();
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message,
              "Cannot save to " + (saved / "takes").string() + ". Choose another folder in OrvoPlenk settings.");
    EXPECT_FALSE(std::filesystem::exists(saved / "takes"));  // not made again
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(capture.directory().error().message,
              "Папка " + (saved / "takes").string() + " недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk.");

    capture.folder = "Movies";
    EXPECT_FALSE(capture.directory().has_value());
}

TEST_F(RecordingsFolder, AFolderThatCannotBeCreated) {
    home.write("Videos", "a file where the folder should be");
    auto r = CaptureDefaults{}.directory();
    ASSERT_FALSE(r.has_value());
    const auto expected = (home / "Videos" / "OrvoPlenk").string();
    EXPECT_EQ(r.error().message, "Couldn’t create " + expected);
    EXPECT_EQ(r.error().causes.size(), 1U);
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(CaptureDefaults{}.directory().error().message, "Не вдалося створити " + expected);
}

}  // namespace
