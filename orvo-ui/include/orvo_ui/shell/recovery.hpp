#pragma once
// Drafts of unsaved edits in the Recovery folder of the storage folder: each
// draft is a ".draft" file beside an empty ".lock" file that its editor holds
// with flock(2) while it lives. A writer thread rewrites the open project's
// draft at most once a second while its edit revision moves; at start the
// drafts that no running editor holds are found and offered one by one.

#include "orvo_ui/clip/clip.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::ui::tk {
class Context;
}

namespace orvo::ui::shell::recovery {

using core::AppError;
using Result = std::expected<void, AppError>;

// The largest draft file read.
inline constexpr std::uint64_t kMaxDraftBytes = 0x2200000;

// The edits of one project folder, on top of the project.json revision they started from.
struct Draft {
    std::filesystem::path folder;
    core::Sha256Digest base{};
    core::Manifest manifest;
};

// The compact JSON form: folder, base, manifest, in that order.
std::expected<std::string, AppError> draft_text(const Draft& draft);
// Keys in any order, unknown keys ignored, none twice or missing; the manifest by its own rules.
std::expected<Draft, AppError> parse_draft(std::string_view text);

// The Recovery folder inside the storage folder.
std::expected<std::filesystem::path, AppError> directory();

// One draft's place: the draft path and its lock file, held while the slot lives.
class Slot {
public:
    // A new lock file in the folder (created with its parents), locked.
    static std::expected<Slot, AppError> create(const std::filesystem::path& folder);
    // Takes an open, locked lock file for the draft at `draft`.
    Slot(std::filesystem::path draft, core::UniqueFd lock) : draft_(std::move(draft)), lock_(std::move(lock)) {}

    const std::filesystem::path& draft_path() const { return draft_; }
    std::filesystem::path lock_path() const;
    // The draft, refused over kMaxDraftBytes ("Oversized draft") before parsing.
    std::expected<Draft, AppError> read() const;
    // Deletes the draft file when there is one, then the lock file; the lock stays held.
    Result remove() const;

private:
    std::filesystem::path draft_;
    core::UniqueFd lock_;
};

// What a draft is made of: the open project's edit session as the writer sees it.
struct Session {
    bool unsaved = false;
    std::uint64_t revision = 0;
    std::optional<core::Sha256Digest> base;
    const core::Manifest* manifest = nullptr;

    static Session of(const clip::Clip& clip) {
        return Session{clip.dirty, clip.revision, clip.project.revision, &clip.project.manifest};
    }
};

struct Offer {
    Slot slot;
    std::filesystem::path folder;
};

class Recovery {
public:
    // Seconds of a monotonic clock; tests give their own.
    using Clock = std::function<double()>;
    explicit Recovery(Clock clock = {});
    Recovery(Recovery&&) noexcept;
    Recovery& operator=(Recovery&&) noexcept;
    ~Recovery();

    // The drafts in the folder that nobody holds; one error naming every draft that could not be taken.
    Result discover();
    Result discover_in(const std::filesystem::path& folder);
    // Once a frame while a project is open: writes or retires its draft.
    Result tick(tk::Context* ctx, const std::filesystem::path& project_folder, const Session& session);
    // Waits for a running writer and takes its result.
    Result join();
    // Ends the live draft (its files deleted when `remove`); a failing join or removal changes nothing more.
    Result detach(bool remove);
    // After a save: the writer joined, the live draft deleted.
    Result retire() { return detach(true); }

    std::optional<std::uint64_t> written_revision;
    std::vector<Offer> offers;
    std::optional<Slot> live;
    std::optional<double> next_write;
    // Where new drafts go; none: directory().
    std::optional<std::filesystem::path> folder;
    // Drafts handed to the writer so far.
    std::uint64_t writes_started = 0;

    bool writer_running() const;

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
    Clock clock_;
};

// The draft's edits in a new project folder beside the opened one ("<stem>-Recovered-XXXXXX.orvoplenk");
// its path.
std::expected<std::filesystem::path, AppError> recover_copy(const Draft& draft, const core::timeline::Project& opened);

}  // namespace orvo::ui::shell::recovery
