// Recovery drafts without a display: the record's text, reading limits,
// discovery of drafts held by other processes or broken, the writer's
// throttle and failures, recovery into a copy, and drafts that survive a
// second process killed with SIGKILL while it writes.

#include "orvo_ui/shell/recovery.hpp"

#include "bundle_fixture.hpp"

#include "orvo_core/json.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace orvo::ui::shell::recovery {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using testing::file_text;
using testing::write_bundle;

Draft sample_draft(const std::filesystem::path& folder) {
    Draft d;
    d.folder = folder;
    for (std::size_t i = 0; i < d.base.size(); ++i) d.base[i] = std::uint8_t(i * 7 + 3);
    d.manifest = core::testing::plain_manifest(2);
    return d;
}

void write_text(const std::filesystem::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A lock file and a draft in the folder, the lock released.
std::filesystem::path leave_draft(const std::filesystem::path& recovery, const Draft& draft) {
    auto slot = Slot::create(recovery);
    EXPECT_TRUE(slot.has_value());
    write_text(slot->draft_path(), draft_text(draft).value());
    return slot->draft_path();
}

TEST(DraftRecord, CompactInKeyOrderAndReadBack) {
    const Draft d = sample_draft("/p/Demo.orvoplenk");
    const std::string text = draft_text(d).value();
    EXPECT_TRUE(text.starts_with(R"({"folder":"/p/Demo.orvoplenk","base":[3,10,17,)")) << text.substr(0, 60);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"base\""), text.find("\"manifest\""));
    // jq sees the same object.
    const TempDir dir;
    write_text(dir.path() / "d.json", text);
    EXPECT_EQ(test_support::run({"jq", "-c", ".folder", (dir.path() / "d.json").string()}).out, "\"/p/Demo.orvoplenk\"\n");
    const Draft back = parse_draft(text).value();
    EXPECT_EQ(back.folder, d.folder);
    EXPECT_EQ(back.base, d.base);
    EXPECT_EQ(back.manifest, d.manifest);
}

TEST(DraftRecord, ReaderRules) {
    const std::string manifest = core::testing::plain_manifest(2).to_json(core::json::Layout::Compact).value();
    std::string base = "[";
    for (int i = 0; i < 32; ++i) {
        if (i) base += ',';
        base += std::to_string(i);
    }
    base += "]";
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {R"({"manifest":)" + manifest + R"(,"base":)" + base + R"(,"folder":"/a","extra":1})", ""},
        {R"({"folder":"/a","base":)" + base + "}", "missing field `manifest`"},
        {R"({"folder":"/a","folder":"/b","base":)" + base + R"(,"manifest":)" + manifest + "}", "duplicate field `folder`"},
        {R"({"folder":"/a","base":[1,2],"manifest":)" + manifest + "}", "`base`"},
        {R"({"folder":"/a","base":)" + base.substr(0, base.size() - 1) + R"(,256],"manifest":)" + manifest + "}", "`base`"},
        {R"({"folder":"/a","base":)" + base + R"(,"manifest":)" + manifest + "} x", "trailing"},
        {R"({"folder":"/a","base":)" + base + R"(,"manifest":{"nonsense":1}})", "nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        auto r = parse_draft(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().text();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
        }
    }
}

TEST(DraftRecord, SizeLimitIsExactlyThirtyFourMebibytes) {
    const TempDir dir;
    const std::string text = draft_text(sample_draft("/p/A.orvoplenk")).value();
    for (const std::uint64_t size : {kMaxDraftBytes, kMaxDraftBytes + 1}) {
        SCOPED_TRACE(size);
        auto slot = Slot::create(dir.path());
        ASSERT_TRUE(slot.has_value());
        // White space after the object is allowed: the text padded to the size.
        write_text(slot->draft_path(), text + std::string(size - text.size(), ' '));
        auto read = slot->read();
        if (size == kMaxDraftBytes) {
            EXPECT_TRUE(read.has_value()) << read.error().text();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().text(), "Oversized draft");
        }
    }
}

TEST(DraftDiscovery, HeldDraftsAreSkippedBrokenOnesNamedAndLeftOnDisk) {
    const TempDir dir;
    const auto folder = dir.path() / "Recovery";
    const std::filesystem::path good = leave_draft(folder, sample_draft("/p/Good.orvoplenk"));
    // Held by another process for as long as flock(1) runs.
    const std::filesystem::path held = leave_draft(folder, sample_draft("/p/Held.orvoplenk"));
    std::filesystem::path held_lock = held;
    held_lock.replace_extension("lock");
    platform::SpawnRequest hold;
    hold.program = "/usr/bin/flock";
    hold.args = {"-x", held_lock.string(), "sleep", "600"};
    auto holder = platform::spawn(hold);
    ASSERT_TRUE(holder.has_value());
    // flock(1) has the lock once `flock -n` fails on it.
    for (int i = 0; i < 500 && test_support::run({"flock", "-n", held_lock.string(), "true"}).ok(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(test_support::run({"flock", "-n", held_lock.string(), "true"}).ok());
    // A draft without its lock file and one that is no JSON.
    write_text(folder / "edit-nolock.draft", draft_text(sample_draft("/p/Alone.orvoplenk")).value());
    const std::filesystem::path broken = leave_draft(folder, sample_draft("/p/Broken.orvoplenk"));
    write_text(broken, "{\"folder\":");
    write_text(folder / ".tmpabcdef", "leftover");

    Recovery r;
    auto found = r.discover_in(folder);
    ASSERT_FALSE(found.has_value());
    const std::string message = found.error().text();
    EXPECT_TRUE(message.starts_with("Не вдалося зберегти або прочитати чернетку: ") ||
                message.starts_with("Could not save or read the recovery draft: "))
        << message;
    EXPECT_NE(message.find("edit-nolock.lock"), std::string::npos) << message;
    EXPECT_NE(message.find(broken.filename().string()), std::string::npos) << message;
    EXPECT_EQ(message.find(held.filename().string()), std::string::npos) << message;
    ASSERT_EQ(r.offers.size(), 1u);
    EXPECT_EQ(r.offers[0].folder, "/p/Good.orvoplenk");
    EXPECT_EQ(r.offers[0].slot.draft_path(), good);
    for (const auto& p : {good, held, broken, folder / "edit-nolock.draft"}) EXPECT_TRUE(std::filesystem::exists(p)) << p;
    // The offer keeps its lock: another editor cannot take it meanwhile.
    std::filesystem::path good_lock = good;
    good_lock.replace_extension("lock");
    EXPECT_FALSE(test_support::run({"flock", "-n", good_lock.string(), "true"}).ok());
    (void)holder->kill();
    // A missing folder has nothing to offer.
    Recovery none;
    EXPECT_TRUE(none.discover_in(dir.path() / "absent").has_value());
    EXPECT_TRUE(none.offers.empty());
}

// Drafts and folders by the drafts' names that an editor never made: each is named once in the
// start's message and left as it is, and nothing they point at is read or changed.
TEST(DraftDiscovery, DraftsThatAreNotOursAreNamedOnceAndLeftAsTheyAre) {
    namespace fs = std::filesystem;
    const TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    const std::string planted_text = draft_text(sample_draft("/p/Planted.orvoplenk")).value();
    write_text(outside / "draft.txt", planted_text);
    const auto checksum = [](const fs::path& p) { return core::to_hex(core::sha256(file_text(p))); };
    const std::string outside_sum = checksum(outside / "draft.txt");
    const bool root = ::geteuid() == 0;
    Language::activate(Language::English);
    struct Restore {
        ~Restore() { Language::activate(Language::Ukrainian); }
    } restore;

    const fs::path folder = dir.path() / "Recovery";
    const fs::path good = leave_draft(folder, sample_draft("/p/Good.orvoplenk"));
    struct Shape {
        const char* name;                                   // the draft's name in the folder
        std::function<void(const fs::path& draft)> plant;   // makes it
        const char* reason;
    };
    const std::vector<Shape> shapes = {
        {"edit-link01.draft", [&](const fs::path& d) { fs::create_symlink(outside / "draft.txt", d); }, "edit-link01.draft is not a regular file"},
        {"edit-hard01.draft", [&](const fs::path& d) { fs::create_hard_link(outside / "draft.txt", d); }, "edit-hard01.draft has another name elsewhere"},
        {"edit-fifo01.draft", [](const fs::path& d) { ASSERT_EQ(::mkfifo(d.c_str(), 0600), 0); }, "edit-fifo01.draft is not a regular file"},
        {"edit-lockl1.draft",
         [&](const fs::path& d) {
             write_text(d, planted_text);
             fs::path lock = d;
             fs::create_symlink(outside / "draft.txt", lock.replace_extension("lock"));
         },
         "edit-lockl1.lock is not a regular file"},
        {"edit-other1.draft",
         [&](const fs::path& d) {
             write_text(d, planted_text);
             ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
         },
         "another user owns edit-other1.draft"},
    };
    std::vector<const Shape*> planted;
    for (const Shape& shape : shapes) {
        if (std::string_view(shape.name) == "edit-other1.draft" && !root) continue;  // only root can give a file away
        const fs::path draft = folder / shape.name;
        fs::path lock = draft;
        lock.replace_extension("lock");
        if (std::string_view(shape.name) != "edit-lockl1.draft") write_text(lock, "");
        shape.plant(draft);
        planted.push_back(&shape);
    }
    Recovery r;
    auto found = r.discover_in(folder);
    ASSERT_FALSE(found.has_value());
    const std::string message = found.error().text();
    for (const Shape* shape : planted) {
        SCOPED_TRACE(shape->name);
        const fs::path draft = folder / shape->name;
        const std::string line = "was left as it is: it is not one of ours (" + std::string(shape->reason) + ")";
        EXPECT_NE(message.find(line), std::string::npos) << message;
        std::size_t named = 0;
        for (auto at = message.find(draft.stem().string()); at != std::string::npos; at = message.find(draft.stem().string(), at + 1)) ++named;
        EXPECT_EQ(named, 2u) << "its path and its reason, once each: " << message;
        EXPECT_TRUE(fs::exists(fs::symlink_status(draft))) << "left in place";
    }
    ASSERT_EQ(r.offers.size(), 1u) << message;
    EXPECT_EQ(r.offers[0].slot.draft_path(), good);
    EXPECT_EQ(checksum(outside / "draft.txt"), outside_sum);
    EXPECT_TRUE(fs::is_symlink(folder / "edit-link01.draft"));
    EXPECT_TRUE(fs::is_fifo(folder / "edit-fifo01.draft"));

    // The folder itself: a link to one elsewhere, or one others may write into, is not ours and
    // nothing in it is offered.
    const fs::path linked = dir.path() / "Linked";
    fs::create_directory_symlink(folder, linked);
    const fs::path open_folder = dir.path() / "Open";
    leave_draft(open_folder, sample_draft("/p/Open.orvoplenk"));
    fs::permissions(open_folder, fs::perms(0777), fs::perm_options::replace);
    for (const auto& [where, reason] : {std::pair{linked, "it is a symbolic link"}, std::pair{open_folder, "other users may open or change it"}}) {
        Recovery other;
        auto result = other.discover_in(where);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(other.offers.empty());
        const std::string text = result.error().text();
        EXPECT_NE(text.find(where.string()), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("was left as it is: it is not one of ours (") + reason + ")"), std::string::npos) << text;
    }
    EXPECT_EQ(fs::status(open_folder).permissions(), fs::perms(0777)) << "left as it is";

    // A folder an earlier editor made with the umask's mode is ours still: closed to others, and
    // its drafts offered.
    const fs::path older = dir.path() / "Older";
    leave_draft(older, sample_draft("/p/Older.orvoplenk"));
    fs::permissions(older, fs::perms(0755), fs::perm_options::replace);
    Recovery again;
    ASSERT_TRUE(again.discover_in(older).has_value());
    EXPECT_EQ(again.offers.size(), 1u);
    EXPECT_EQ(fs::status(older).permissions(), fs::perms::owner_all);
}

struct FakeClock {
    double now = 100;
    Recovery::Clock clock() {
        return [this] { return now; };
    }
};

TEST(DraftWriter, TenQuickEditsWriteTwiceAndTheLastRevisionWins) {
    const TempDir dir;
    FakeClock t;
    Recovery r(t.clock());
    r.folder = dir.path() / "Recovery";
    core::Manifest m = core::testing::plain_manifest(2);
    const core::Sha256Digest base{1, 2, 3};
    for (std::uint64_t revision = 1; revision <= 10; ++revision) {
        m.trim = core::Trim{Tick(), Tick::from_units(1, 1) + Tick::from_units(revision, 100)};
        ASSERT_TRUE(r.join().has_value());
        ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, revision, base, &m}).has_value());
        t.now += 0.05;
    }
    ASSERT_TRUE(r.join().has_value());
    EXPECT_EQ(r.writes_started, 1u);
    EXPECT_EQ(parse_draft(file_text(r.live->draft_path())).value().manifest.trim->end,
              Tick::from_units(1, 1) + Tick::from_units(1, 100));
    t.now += 0.6;
    ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, 10, base, &m}).has_value());
    ASSERT_TRUE(r.join().has_value());
    EXPECT_EQ(r.writes_started, 2u);
    const Draft last = parse_draft(file_text(r.live->draft_path())).value();
    EXPECT_EQ(last.manifest, m);
    EXPECT_EQ(last.base, base);
    // An unchanged revision writes nothing more.
    t.now += 5;
    ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, 10, base, &m}).has_value());
    EXPECT_EQ(r.writes_started, 2u);
    // Back at the saved state: both files go at once.
    const auto draft = r.live->draft_path();
    const auto lock = r.live->lock_path();
    ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {false, 11, base, &m}).has_value());
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_FALSE(r.live.has_value());
}

TEST(DraftWriter, FailuresAreRetriedAtMostOnceASecond) {
    const TempDir dir;
    FakeClock t;
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> folder;
        bool with_base;
        std::string error;
    };
    const Case cases[] = {
        {"a file where the folder would be",
         [&] {
             write_text(dir.path() / "file", "x");
             return dir.path() / "file" / "Recovery";
         },
         true, "Not a directory"},
        {"no base revision", [&] { return dir.path() / "Recovery"; }, false, "missing base revision"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recovery r(t.clock());
        r.folder = c.folder();
        const core::Manifest m = core::testing::plain_manifest(2);
        const std::optional<core::Sha256Digest> base =
            c.with_base ? std::optional(core::Sha256Digest{}) : std::nullopt;
        auto first = r.tick(nullptr, "/p/A.orvoplenk", {true, 1, base, &m});
        ASSERT_FALSE(first.has_value());
        EXPECT_NE(first.error().text().find(c.error), std::string::npos) << first.error().text();
        t.now += 0.9;
        EXPECT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, 1, base, &m}).has_value());
        t.now += 0.1;
        EXPECT_FALSE(r.tick(nullptr, "/p/A.orvoplenk", {true, 1, base, &m}).has_value());
    }
}

TEST(DraftWriter, AWriteFailureLeavesThePreviousDraftAndWritesAgain) {
    const TempDir dir;
    FakeClock t;
    Recovery r(t.clock());
    r.folder = dir.path() / "Recovery";
    core::Manifest m = core::testing::plain_manifest(2);
    ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, 1, core::Sha256Digest{}, &m}).has_value());
    ASSERT_TRUE(r.join().has_value());
    const std::string before = file_text(r.live->draft_path());
    // A folder path that is no UTF-8 cannot be written as JSON.
    t.now += 2;
    m.trim = core::Trim{Tick(), Tick::from_units(1, 1)};
    ASSERT_TRUE(r.tick(nullptr, "/p/\xff.orvoplenk", {true, 2, core::Sha256Digest{}, &m}).has_value());
    EXPECT_FALSE(r.join().has_value());
    EXPECT_FALSE(r.written_revision.has_value());
    EXPECT_EQ(file_text(r.live->draft_path()), before);
    t.now += 2;
    ASSERT_TRUE(r.tick(nullptr, "/p/A.orvoplenk", {true, 2, core::Sha256Digest{}, &m}).has_value());
    ASSERT_TRUE(r.join().has_value());
    EXPECT_EQ(parse_draft(file_text(r.live->draft_path())).value().manifest, m);
    // No temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(*r.folder))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

TEST(DraftWriter, DraftsSurviveASecondProcessKilledWhileWriting) {
    const TempDir dir;
    const auto project = dir.path() / "Demo.orvoplenk";
    write_bundle(project);
    const auto folder = dir.path() / "Recovery";
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        platform::SpawnRequest request;
        request.program = ORVO_DRAFT_WRITER;
        request.args = {folder.string(), project.string(), "loop"};
        request.err = platform::Stdio::inherit();
        auto writer = platform::spawn(request);
        ASSERT_TRUE(writer.has_value());
        // Killed at a random moment of its loop once it has written (a slow build starts late).
        const auto has_draft = [&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                if (e.path().extension() == ".draft") return true;
            return false;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!has_draft() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        ASSERT_TRUE(writer->kill().has_value());
        int drafts = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().extension() != ".draft") continue;
            ++drafts;
            const auto check = test_support::run({"python3", "-m", "json.tool", e.path().string()}, test_support::Stderr::join);
            EXPECT_EQ(check.status, 0) << e.path() << "\n" << check.out.substr(0, 200);
        }
        EXPECT_GE(drafts, 1);
    }
    // The killed writers' drafts are all offered: their locks died with them.
    Recovery r;
    ASSERT_TRUE(r.discover_in(folder).has_value());
    EXPECT_FALSE(r.offers.empty());
    for (const Offer& o : r.offers) EXPECT_EQ(o.folder, project);
}

TEST(RecoverCopy, CopiesTheMediaAndTheEditsBesideTheProject) {
    const TempDir dir;
    const auto project = dir.path() / "Demo.orvoplenk";
    write_bundle(project);
    auto opened = core::timeline::Project::load(project.c_str());
    ASSERT_TRUE(opened.has_value());
    Draft d;
    d.folder = project;
    d.manifest = opened->manifest;
    d.manifest.trim = core::Trim{Tick(), Tick::from_units(1, 1)};
    auto copy = recover_copy(d, *opened);
    ASSERT_TRUE(copy.has_value()) << copy.error().text();
    EXPECT_EQ(copy->parent_path(), dir.path());
    const std::string name = copy->filename().string();
    ASSERT_EQ(name.size(), std::string("Demo-Recovered-XXXXXX.orvoplenk").size()) << name;
    EXPECT_TRUE(name.starts_with("Demo-Recovered-")) << name;
    EXPECT_TRUE(name.ends_with(".orvoplenk")) << name;
    EXPECT_EQ(file_text(*copy / "screen.mp4"), file_text(project / "screen.mp4"));
    auto loaded = core::timeline::Project::load(copy->c_str());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->manifest.trim, d.manifest.trim);
    // The original is untouched.
    EXPECT_FALSE(opened->manifest.trim.has_value());

    // Another recording's edits do not go into this one; nothing is left behind.
    Draft other = d;
    other.manifest.screen = "other.mp4";
    auto refused = recover_copy(other, *opened);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Source media changed");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace orvo::ui::shell::recovery
