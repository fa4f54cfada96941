#pragma once
// Transcription tests: a project bundle with audio tracks, a search folder
// holding the stand-in recogniser as "whisper-cli", a private temporary
// folder (TMPDIR) to see that nothing is left behind, the stand-in's log, and
// the cues ffmpeg reads from a SubRip file.

#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::encode::transcribe::testing {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved_.contains(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The entries of a folder, by name.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

// The cues ffmpeg reads from a SubRip file (`ffmpeg -i FILE -f srt -`), as
// (start ms, end ms, text lines joined by line feeds).
struct Cue {
    std::int64_t start, end;
    std::string text;
    friend bool operator==(const Cue&, const Cue&) = default;
};
inline std::int64_t cue_ms(const std::string& t) {
    return ((std::stoll(t.substr(0, 2)) * 60 + std::stoll(t.substr(3, 2))) * 60 + std::stoll(t.substr(6, 2))) * 1000 +
           std::stoll(t.substr(9, 3));
}
inline std::vector<Cue> ffmpeg_cues(const fs::path& srt) {
    const auto r = test_support::run({"ffmpeg", "-v", "error", "-i", srt.string(), "-f", "srt", "-"},
                                     test_support::Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    std::vector<Cue> cues;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto arrow = line.find(" --> ");
        if (arrow == std::string::npos) continue;
        Cue cue{cue_ms(line.substr(0, arrow)), cue_ms(line.substr(arrow + 5)), {}};
        while (std::getline(in, line) && !line.empty()) cue.text += (cue.text.empty() ? "" : "\n") + line;
        cues.push_back(cue);
    }
    return cues;
}

class StandInFixture : public ::testing::Test {
public:
    StandInFixture() {
        fs::create_directory(root / "bundle");
        fs::create_directory(root / "bin");
        fs::create_directory(root / "tmp");
        fs::create_symlink(ORVO_WHISPER_STAND_IN, root / "bin/whisper-cli");
        root.write("model.bin", "not a real model");
        env.set("TMPDIR", tmp().string());
        env.set("ORVO_STAND_IN_LOG", (root / "log.jsonl").string());
        env.set("ORVO_STAND_IN_MODE", "words");
        env.unset("ORVO_STAND_IN_COPY");
        env.unset("ORVO_STAND_IN_WORDS");
        env.unset("ORVO_STAND_IN_OUTPUT");
        search.recognizer_folders = {root / "bin"};
        search.path_folders = std::vector<fs::path>{};
        manifest = core::testing::plain_manifest(10);
    }

    fs::path bundle() const { return root / "bundle"; }
    fs::path tmp() const { return root / "tmp"; }
    fs::path model() const { return root / "model.bin"; }

    // Writes a file of the bundle.
    void bundle_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test_support::write_file(bundle() / name, bytes);
    }

    // The bundle with the fixture's manifest, loaded.
    core::timeline::Project load() const {
        test_support::write_file(bundle() / "screen.mp4", {});
        test_support::write_file(bundle() / "telemetry.jsonl", {});
        const std::string json = manifest.to_json(core::json::Layout::Pretty).value();
        test_support::write_file(bundle() / "project.json",
                                 {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
        auto project = core::timeline::Project::load(bundle().c_str());
        EXPECT_TRUE(project) << project.error().to_string();
        return project ? std::move(*project) : core::timeline::Project{};
    }

    // The stand-in's log: one JSON line per run.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(root.read("log.jsonl"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    test_support::TempDir root;
    ScopedEnv env;
    ProgramSearch search;
    core::Manifest manifest;
};

}  // namespace orvo::encode::transcribe::testing
