#pragma once
// Comments and reactions of viewers, kept beside the review folder in
// ".NAME.feedback.json" (one compact JSON array in arrival order), owned by one session
// at a time through the exclusive lock of ".NAME.feedback.lock". While a save runs, the lock
// file holds the name of its temporary file (".tmp" and six letters or digits), and is empty
// otherwise: a session removes the temporary file of a save that the end of an earlier
// process cut short.

#include "orvo_core/dir_handle.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_share/error.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::share {

struct Entry {
    std::int64_t at = 0;  // moment of the video in milliseconds
    std::string name;
    std::string text;     // a comment, or a reaction's character sequence
    bool reaction = false;
    std::optional<std::string> video_url;

    // Within the video, a short printable name, a comment with text or a reply address,
    // and for a reaction exactly one of the five sequences.
    bool valid(std::int64_t duration) const;

    friend bool operator==(const Entry&, const Entry&) = default;
};
ORVO_JSON_CODEC(Entry);

inline constexpr std::size_t kMaxEntries = 1000;
inline constexpr std::uint64_t kMaxFeedbackFile = 8'388'608;
inline constexpr std::size_t kMaxPostBytes = 8192;

// The two file names beside a review folder of that name.
std::string feedback_file_name(std::string_view folder_name);
std::string feedback_lock_name(std::string_view folder_name);

class Feedback {
public:
    // Opens the store of the review folder at its canonical path: takes the lock and reads
    // the stored entries.
    static std::expected<std::unique_ptr<Feedback>, Error> open(const std::filesystem::path& review, std::int64_t duration);

    // The list as one compact JSON array.
    std::expected<std::string, core::JsonError> list_json();

    enum class Added : std::uint8_t { stored, stopping, full, failed };
    // Appends a valid entry and saves the whole list; nothing changes unless it is stored.
    Added add(Entry entry, const std::atomic<bool>& stop);

private:
    Feedback(core::DirHandle parent, std::string name, core::UniqueFd lock)
        : parent_(std::move(parent)), name_(std::move(name)), lock_(std::move(lock)) {}
    // Writes the list to a new temporary file and renames it over the feedback file.
    bool save(std::string_view text);
    // Puts the name of the save's temporary file into the lock file (empty: none).
    bool note_temporary(std::string_view name);
    void remove_cut_save();
    std::mutex mutex_;
    std::vector<Entry> entries_;
    core::DirHandle parent_;
    std::string name_;
    core::UniqueFd lock_;  // its exclusive lock is held while this lives
};

}  // namespace orvo::share
