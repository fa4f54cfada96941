#pragma once
// Test fixture: the helper folder is a "stand-in" folder of the test's own, where shell
// scripts play the helpers (orvo-camera unless named). Each script sees the test's folder as $D.

#include "orvo_capture/helper_command.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvo::capture::testing {

class StandInHelperFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir / "stand-in");
        camera::set_helper_folder_for_tests(dir / "stand-in");
    }
    void TearDown() override { camera::set_helper_folder_for_tests(std::nullopt); }

    // Writes the stand-in orvo-camera with this shell body.
    void script(const std::string& body) { script("orvo-camera", body); }
    // Writes the stand-in helper of that name with this shell body.
    void script(const std::string& name, const std::string& body) {
        const auto path = dir / "stand-in" / name;
        std::ofstream(path) << "#!/bin/sh\nD='" << dir.path().string() << "'\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    test_support::TempDir dir;
};

}  // namespace orvo::capture::testing
