// Staging folders of takes cut short, as the next front end finds them: one its recorder still
// holds is passed over; one that cannot be recovered is named once, then removed when it held
// nothing to keep or set aside under a name that says so; an empty one (killed before its
// record was written) is passed over; and one that is not ours (planted by someone else, or
// holding what a recorder never writes) is named and left exactly as it was, with nothing it
// points at touched.

#include "orvo_capture/interrupted.hpp"

#include "orvo_core/sha256.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture::interrupted {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A folder as a recorder makes its stage: owner-only.
void make_stage(const fs::path& folder) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void write(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A sound file's header with `frames` 16-bit mono frames after it.
std::string wav_bytes(std::uint32_t frames) {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    const std::uint32_t data = frames * 2;
    return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(48000, 4) + le(96000, 4) +
           le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\x01');
}

// Every entry below `root` (links not followed), with the checksum of each regular file's
// bytes, the target of each link and the mode of each entry.
std::map<std::string, std::string> fingerprint(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string print = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(p, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            print += core::to_hex(core::sha256(bytes));
        } else if (S_ISLNK(st.st_mode)) {
            print += fs::read_symlink(p).string();
        }
        out[fs::relative(p, root).string()] = print;
    }
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class InterruptedTakes : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

TEST_F(InterruptedTakes, HeldFoldersArePassedOverAndUnrecoverableOnesAreNamedOnceThenRemovedOrSetAside) {
    test_support::TempDir dir;
    const fs::path destination = dir / "take.orvoplenk";
    const fs::path held = dir / ".orvoplenk-held01";
    const fs::path no_movie = dir / ".orvoplenk-nomov1";
    const fs::path no_record = dir / ".orvoplenk-norec1";
    const fs::path sound_only = dir / ".orvoplenk-sound1";
    const fs::path empty = dir / ".orvoplenk-empty1";
    for (const fs::path& f : {held, no_movie, no_record, sound_only, empty}) make_stage(f);
    std::optional<StagingLock> lock;
    {
        auto held_lock = StagingLock::hold(held, destination, "standard");
        ASSERT_TRUE(held_lock.has_value()) << held_lock.error().to_string();
        lock.emplace(std::move(*held_lock));
    }
    for (const fs::path& f : {no_movie, sound_only}) {
        // Its lock released at once: the recorder died before its first frame.
        auto gone = StagingLock::hold(f, destination, "standard");
        ASSERT_TRUE(gone.has_value());
    }
    write(no_movie / "screen.mp4", "not a movie");
    write(no_movie / "microphone.wav", wav_bytes(0));
    write(no_record / "screen.mp4", "not a movie");
    // Sound was written, but no screen frame: what was heard is kept for the user.
    write(sound_only / "microphone.wav", wav_bytes(4800));
    write(sound_only / "microphone.wav.start", "1000");
    const auto sound_files = fingerprint(sound_only);

    const std::vector<Outcome> outcomes = recover_beside(destination);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].folder, no_movie);
    EXPECT_EQ(outcomes[1].folder, no_record);
    EXPECT_EQ(outcomes[2].folder, sound_only);
    for (const Outcome& o : outcomes) {
        EXPECT_FALSE(o.project.has_value());
        EXPECT_FALSE(o.not_ours.has_value());
        ASSERT_TRUE(o.error.has_value());
        EXPECT_EQ(occurrences(o.note(), o.folder.string()), 1u) << o.note();
    }
    EXPECT_NE(outcomes[0].error->to_string().find(no_screen_index.get()), std::string::npos);
    EXPECT_NE(outcomes[1].error->to_string().find(no_take_record.get()), std::string::npos);
    EXPECT_NE(outcomes[2].error->to_string().find(no_screen_index.get()), std::string::npos);
    // Nothing to keep: gone.
    for (const Outcome& o : {outcomes[0], outcomes[1]}) {
        EXPECT_TRUE(o.removed);
        EXPECT_FALSE(fs::exists(o.folder));
        EXPECT_NE(o.note().find("held nothing worth keeping and was removed"), std::string::npos) << o.note();
    }
    // Sound past its header: moved aside whole, under a name that says so, and named in the note.
    const fs::path aside = dir / (std::string(kUnrecoveredPrefix) + "sound1");
    ASSERT_EQ(outcomes[2].kept_as, aside);
    EXPECT_FALSE(outcomes[2].removed);
    EXPECT_FALSE(fs::exists(sound_only));
    EXPECT_EQ(fingerprint(aside), sound_files);
    EXPECT_NE(outcomes[2].note().find("What it held is kept in " + aside.string()), std::string::npos) << outcomes[2].note();

    EXPECT_EQ(listing(held), (std::set<std::string>{std::string(kTakeRecord)}));
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_FALSE(fs::exists(dir / "take (recovered).orvoplenk"));

    // Reported once: the next front end finds none of them.
    EXPECT_TRUE(recover_beside(destination).empty());
    // Once its recorder is gone the held folder is found too.
    lock.reset();
    EXPECT_EQ(find_interrupted(destination), (std::vector<fs::path>{held}));
}

// Folders by a staging folder's name that are not ours. Each holds what a recorder would have
// left after a kill (its record, a noted start and a hand-made index), plus the one thing that
// makes it not ours; the files it points at live outside it.
struct Planted {
    const char* label;
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& outside)> shape;
    const char* reason;  // what the note says of it
    bool needs_root = false;
};

void stage_files(const fs::path& folder, const fs::path& destination) {
    write(folder / "take.record", "orvoplenk take 1\nstarted 1\nquality standard\nink fade\ndestination " + destination.string());
    write(folder / "screen.mp4.start", "1000");
    std::string index = "ORVOIDX1" + std::string(8, '\0');
    index += std::string(7, '\0') + "\x08" + std::string(7, '\0') + "\x10" + std::string(7, '\0') + "\x20";
    index += "moov-chosen-by-the-planter";
    write(folder / "screen.mp4.index", index);
}

TEST_F(InterruptedTakes, FoldersThatAreNotOursAreNamedOnceAndNothingInOrBehindThemIsTouched) {
    const std::vector<Planted> shapes = {
        {"the folder is a link", ".orvoplenk-link01",
         [](const fs::path& folder, const fs::path& outside) {
             const fs::path real = outside / "real-stage";
             make_stage(real);
             write(real / "screen.mp4", "a movie somewhere else");
             fs::create_directory_symlink(real, folder);
         },
         "it is a symbolic link"},
        {"a link inside", ".orvoplenk-inlnk1",
         [](const fs::path& folder, const fs::path& outside) { fs::create_symlink(outside / "victim.txt", folder / "screen.mp4"); },
         "screen.mp4 is not a regular file"},
        {"a file of another user", ".orvoplenk-other1",
         [](const fs::path& folder, const fs::path&) {
             write(folder / "screen.mp4", "someone else's");
             ASSERT_EQ(::chown((folder / "screen.mp4").c_str(), 65534, 65534), 0);
         },
         "another user owns screen.mp4", true},
        {"open to others", ".orvoplenk-mode01",
         [](const fs::path& folder, const fs::path&) {
             write(folder / "screen.mp4", "a movie");
             fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
         },
         "other users may open or change it"},
        {"a pipe", ".orvoplenk-fifo01",
         [](const fs::path& folder, const fs::path&) { ASSERT_EQ(::mkfifo((folder / "screen.mp4").c_str(), 0600), 0); },
         "screen.mp4 is not a regular file"},
        {"a hard link to a file outside", ".orvoplenk-hard01",
         [](const fs::path& folder, const fs::path& outside) { fs::create_hard_link(outside / "victim.txt", folder / "screen.mp4"); },
         "screen.mp4 has another name elsewhere"},
        {"the folder owned by another user", ".orvoplenk-owner1",
         [](const fs::path& folder, const fs::path&) {
             write(folder / "screen.mp4", "a movie");
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         "another user owns it", true},
        {"a takes folder with a link in a take", "OrvoPlenk Takes plnt01",
         [](const fs::path& folder, const fs::path& outside) {
             const fs::path take = folder / ".orvoplenk-intake";
             make_stage(take);
             fs::create_symlink(outside / "victim.txt", take / "screen.mp4");
         },
         ".orvoplenk-intake/screen.mp4 is not a regular file"},
    };
    const bool root = ::geteuid() == 0;
    test_support::TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    write(outside / "victim.txt", std::string(1092, 'v'));
    const fs::path destination = dir / "take.orvoplenk";
    std::vector<const Planted*> planted;
    for (const Planted& p : shapes) {
        if (p.needs_root && !root) {
            std::cout << "[ NOTE     ] " << p.label << ": needs another user's file, which only root can make\n";
            continue;
        }
        const fs::path folder = dir / p.name;
        if (std::string_view(p.label) != "the folder is a link") {
            make_stage(folder);
            stage_files(std::string_view(p.name).starts_with(".") ? folder : folder / ".orvoplenk-intake", destination);
        }
        p.shape(folder, outside);
        if (std::string_view(p.label) == "the folder is a link") stage_files(outside / "real-stage", destination);
        planted.push_back(&p);
    }
    const auto before = fingerprint(dir.path());

    Language::activate(Language::English);
    const std::vector<Outcome> outcomes = recover_beside(destination);
    std::string notes;
    for (const Outcome& o : outcomes) notes += o.note() + "\n";
    ASSERT_EQ(outcomes.size(), planted.size()) << notes;
    for (const Planted* p : planted) {
        SCOPED_TRACE(p->label);
        const fs::path folder = dir / p->name;
        EXPECT_EQ(occurrences(notes, folder.string() + " "), 1u) << notes;
        const auto it = std::find_if(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return o.folder == folder; });
        ASSERT_NE(it, outcomes.end());
        ASSERT_TRUE(it->not_ours.has_value());
        EXPECT_EQ(it->not_ours->reason(), p->reason);
        EXPECT_EQ(it->note(), "The folder " + folder.string() + " was left as it is: it is not one of ours (" + p->reason + ")");
        EXPECT_FALSE(it->project || it->kept_as || it->removed);
    }
    EXPECT_EQ(fingerprint(dir.path()), before);
    EXPECT_TRUE(find_interrupted(destination).empty());
    // Asked for by name (the editor's offer), the same folder is refused with the reason.
    auto refused = recover_folder(dir / ".orvoplenk-inlnk1", destination);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "the folder is not one of ours: screen.mp4 is not a regular file");
    // And in Ukrainian.
    Language::activate(Language::Ukrainian);
    const auto again = recover_beside(destination);
    ASSERT_EQ(again.size(), planted.size());
    const auto link = std::find_if(again.begin(), again.end(), [&](const Outcome& o) { return o.folder == dir / ".orvoplenk-link01"; });
    ASSERT_NE(link, again.end());
    EXPECT_EQ(link->note(), "Папку " + link->folder.string() + " залишено як є: вона не наша (це символьне посилання)");
    EXPECT_EQ(fingerprint(dir.path()), before);
}

}  // namespace
}  // namespace orvo::capture::interrupted
