#include "orvo_core/timeline/project.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/timeline/messages.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

namespace fs = std::filesystem;
using testing::sec;

using Check = std::expected<void, Error>;
std::string message_of(const Check& r) { return r ? "ok" : r.error().to_string(); }

class SavedBundle : public ::testing::Test {
protected:
    void SetUp() override {
        Manifest m = testing::plain_manifest(10);
        dir.write("project.json", m.to_json(json::Layout::Pretty).value());
        dir.write("telemetry.jsonl", testing::event_line("click", 1, 0.5, 0.5) + "\n");
        dir.write("screen.mp4", "movie");
    }
    Project load() {
        auto p = Project::load(path().c_str());
        EXPECT_TRUE(p.has_value()) << p.error().to_string();
        return std::move(*p);
    }
    std::string path() const { return dir.path().string(); }
    std::string sha256sum() const {
        return orvo::test_support::run({"sha256sum", (dir / "project.json").string()}).out.substr(0, 64);
    }
    std::vector<std::string> local_copies() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("project-local-")) names.push_back(name);
        }
        return names;
    }
    orvo::test_support::TempDir dir;
};

TEST_F(SavedBundle, SavesAndKeepsTheWrittenRevision) {
    Project p = load();
    ASSERT_TRUE(p.set_steps({GuideStep{sec(2), "First", ""}}).has_value());
    ASSERT_EQ(message_of(p.save_manifest(path().c_str())), "ok");
    ASSERT_TRUE(p.revision.has_value());
    EXPECT_EQ(to_hex(*p.revision), sha256sum());
    EXPECT_EQ(dir.read("project.json"), *p.manifest_json());

    // The second save expects what the first wrote.
    ASSERT_TRUE(p.set_trim(sec(1), sec(9)).has_value());
    ASSERT_EQ(message_of(p.save_manifest(path().c_str())), "ok");
    EXPECT_EQ(to_hex(*p.revision), sha256sum());
    EXPECT_EQ(load().manifest, p.manifest);

    // A project built from text has no revision and is written without the check.
    dir.write("project.json", "changed");
    auto fresh = Project::from_manifest(testing::plain_manifest(10), "");
    ASSERT_EQ(message_of(fresh->save_manifest(path().c_str())), "ok");
    EXPECT_EQ(to_hex(*fresh->revision), sha256sum());
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
    }
}

TEST_F(SavedBundle, SecondEditorGetsTheConflictAndKeepsItsEditsApart) {
    Project first = load();
    Project second = load();
    ASSERT_TRUE(first.set_steps({GuideStep{sec(2), "From the first editor", ""}}).has_value());
    ASSERT_TRUE(second.set_steps({GuideStep{sec(3), "From the second editor", ""}}).has_value());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(first.save_manifest(path().c_str()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string written = dir.read("project.json");
    EXPECT_EQ(written, *first.manifest_json());

    const auto before = second.revision;
    const Check saved = second.save_manifest(path().c_str());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), Error::Kind::ManifestConflict);
    EXPECT_EQ(saved.error().to_string(), "project.json was changed by another editor");
    EXPECT_EQ(second.revision, before);
    EXPECT_EQ(dir.read("project.json"), written);

    auto copy = second.save_local_edits(path().c_str());
    ASSERT_TRUE(copy.has_value()) << copy.error().to_string();
    const std::string name = fs::path(*copy).filename().string();
    ASSERT_EQ(name.size(), std::string("project-local-XXXXXX.json").size()) << name;
    EXPECT_TRUE(name.starts_with("project-local-") && name.ends_with(".json")) << name;
    for (char c : name.substr(14, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(fs::path(*copy).parent_path(), dir.path());
    EXPECT_EQ(dir.read(name), *second.manifest_json());
    EXPECT_EQ(Manifest::parse(dir.read(name))->steps, second.manifest.steps);
    EXPECT_EQ(dir.read("project.json"), written);

    // Each copy gets a new name.
    ASSERT_TRUE(second.save_local_edits(path().c_str()).has_value());
    EXPECT_EQ(local_copies().size(), 2u);
}

// Whether the kernel lists a process waiting for a lock on the file's inode.
bool lock_waiter_listed(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string needle = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST_F(SavedBundle, SaveWaitsWhileAnotherProcessHoldsTheLock) {
    Project p = load();
    ASSERT_TRUE(p.set_steps({GuideStep{sec(2), "Waiting", ""}}).has_value());
    int locked[2], go[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = ManifestWriter::lock(path().c_str());
        char c = writer ? 'L' : 'E';
        if (::write(locked[1], &c, 1) != 1) _exit(2);
        if (::read(go[0], &c, 1) != 1) _exit(3);
        // Changed while the lock is held: a save that waited sees the change.
        std::ofstream(dir / "project.json", std::ios::trunc) << "changed by the lock holder";
        _exit(0);  // closing the lock file releases the lock
    }
    char c = 0;
    ASSERT_EQ(::read(locked[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');

    struct stat st{};
    ASSERT_EQ(::stat((dir / std::string(kLockFile)).c_str(), &st), 0);
    std::optional<Check> result;
    std::thread saver([&] { result = p.save_manifest(path().c_str()); });
    bool waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        waiting = lock_waiter_listed(st.st_ino);
        if (!waiting) std::this_thread::yield();
    }
    EXPECT_TRUE(waiting) << "the save never waited for the lock";
    c = 'G';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    saver.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {locked[0], locked[1], go[0], go[1]}) ::close(fd);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(message_of(*result), "project.json was changed by another editor");
    EXPECT_EQ(dir.read("project.json"), "changed by the lock holder");
}

TEST_F(SavedBundle, FailedSavesLeaveNoTrace) {
    Project p = load();
    const std::string original = dir.read("project.json");
    const auto revision = p.revision;
    p.manifest.telemetry = std::string(kProjectJsonLimit, 'x');  // far too long a manifest
    const std::string too_large = "invalid project: " + std::string(core::messages::manifest_too_large);
    EXPECT_EQ(message_of(p.save_manifest(path().c_str())), too_large);
    EXPECT_EQ(p.revision, revision);
    EXPECT_EQ(dir.read("project.json"), original);
    auto copy = p.save_local_edits(path().c_str());
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().to_string(), too_large);
    EXPECT_TRUE(local_copies().empty());

    Project q = load();
    auto missing = q.save_local_edits((dir / "no-such-folder").c_str());
    ASSERT_FALSE(missing.has_value());
    ASSERT_EQ(missing.error().kind(), Error::Kind::Io);
    EXPECT_EQ(std::get<Error::Io>(missing.error().value).name, messages::local_copy);
    EXPECT_EQ(message_of(q.save_manifest((dir / "no-such-folder").c_str())).substr(0, 26), "reading project directory:");
    EXPECT_EQ(q.revision, revision);
}

}  // namespace
}  // namespace orvo::core::timeline
