#pragma once
// Takes cut short by a crash or a kill. While a take records, its staging folder is
// locked with flock(2) and holds, beside the media, what is needed to finish it later:
// a record of the take written first (its destination, start, quality and how its strokes
// disappear), an index beside each movie rewritten about every second (the movie box of the
// samples written so far), the host time of each sound file's first sample, telemetry.jsonl
// and the typing events' journal appended as events come, and the drawing overlay's stroke
// log, to which it appends each stroke as it ends. A staging folder whose lock is free belongs to no living recorder:
// recovery finishes its movies from their indexes and publishes it beside its
// destination, named from it with " (recovered)", with the checks of a finished take.
// Only folders of ours are touched (see orvo_core/own_folder.hpp): one found by its name
// that is not ours is named and left alone. One that cannot be recovered is removed when it
// holds nothing a user could want, else renamed with kUnrecoveredPrefix, and named once.

#include "orvo_capture/error.hpp"
#include "orvo_core/media.hpp"
#include "orvo_core/own_folder.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_i18n/text.hpp"
#include "plenk_media/mux.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::capture::interrupted {

inline constexpr std::string_view kTakeRecord = "take.record";
inline constexpr std::string_view kIndexSuffix = ".index";
inline constexpr std::string_view kStartSuffix = ".start";
inline constexpr std::string_view kTypingJournal = "typing.jsonl";
// The ticks of the typing the focus helper could not place, put at the pointer's place.
inline constexpr std::string_view kTypingAtPointerJournal = "typing-at-pointer.txt";
// The name an unrecoverable folder is given beside its destination, followed by the
// random part of its old name; no scan looks at it again.
inline constexpr std::string_view kUnrecoveredPrefix = "OrvoPlenk Unrecovered ";

inline constexpr Text recovered_note{"Перерваний запис відновлено як {}", "An interrupted recording was recovered as {}"};
inline constexpr Text not_recovered_note{"Перерваний запис у {} не вдалося відновити: {}",
                                         "The interrupted recording in {} could not be recovered: {}"};
inline constexpr Text not_recovered_kept_note{"Перерваний запис у {} не вдалося відновити: {}. Те, що в ньому було, збережено в {}",
                                              "The interrupted recording in {} could not be recovered: {}. What it held is kept in {}"};
inline constexpr Text not_recovered_removed_note{
    "Перерваний запис у {} не вдалося відновити: {}. У ньому не було нічого, що варто зберегти, тож його видалено",
    "The interrupted recording in {} could not be recovered: {}. It held nothing worth keeping and was removed"};
inline constexpr Text not_ours_reason{"папка не наша: {}", "the folder is not one of ours: {}"};
inline constexpr Text no_take_record{"у папці немає запису про дубль", "the folder holds no record of its take"};
inline constexpr Text no_screen_index{"у фільмі екрана ще немає жодного записаного кадру",
                                      "the screen movie holds no written frame yet"};
inline constexpr Text damaged_index{"покажчик фільму пошкоджено", "the movie's index is damaged"};

// The lock of a staging folder and its take record, held while the take records.
class StagingLock {
public:
    // Locks the folder and writes the take record first of all.
    // `ink` is "fade" or "instant".
    static std::expected<StagingLock, Error> hold(const std::filesystem::path& folder,
                                                  const std::filesystem::path& destination, std::string_view quality,
                                                  std::string_view ink = "fade");
    // Removes every file kept only for recovery (the record, indexes, start notes and the
    // typing journal);
    // the lock stays until the object goes.
    std::expected<void, Error> remove_journal() const;

private:
    StagingLock(core::UniqueFd fd, std::filesystem::path folder) : fd_(std::move(fd)), folder_(std::move(folder)) {}
    core::UniqueFd fd_;
    std::filesystem::path folder_;
};

// A session's takes folder notes the session's destination first of all, so that whoever
// recovers it publishes it under that name.
inline constexpr std::string_view kSessionRecord = "session.record";
std::expected<void, Error> write_session_record(const std::filesystem::path& takes_folder,
                                                const std::filesystem::path& destination);

// The files kept only for recovery in a folder, removed.
std::expected<void, Error> remove_journal(const std::filesystem::path& folder);

// Replaces the movie's index with one of its samples so far; origin_ns is the host time of
// its first sample.
std::expected<void, Error> write_movie_index(const std::filesystem::path& movie, std::int64_t origin_ns,
                                             const plenk::media::isobmff::mux::MovieIndex& index);
// Notes the host time of the first sample of a file (a sound file, a movie) beside it.
std::expected<void, Error> write_start(const std::filesystem::path& file, std::int64_t host_ns);
// The noted start of a file, if any.
std::optional<std::int64_t> read_start(const std::filesystem::path& file);
// Finishes a movie cut short from its index, cutting what the index does not hold; done
// again from the same index it gives the same file.
std::expected<void, Error> finish_movie(const std::filesystem::path& movie);

struct Outcome {
    std::filesystem::path folder;                  // the interrupted take's staging folder
    std::optional<std::filesystem::path> project;  // where it was published
    std::optional<Error> error;                    // why it could not be
    std::optional<core::Distrusted> not_ours;      // why it was left alone, not being ours
    std::optional<std::filesystem::path> kept_as;  // where its media went, unrecovered
    bool removed = false;                          // gone, having held nothing to keep
    std::string note() const;                      // the line that tells the user
};

// The staging folders beside `destination` that no recorder holds, and the takes folders of
// sessions there that no session holds, that are not empty and are ours.
std::vector<std::filesystem::path> find_interrupted(const std::filesystem::path& destination);
// Publishes one of them as a new project beside `destination` with " (recovered)": a take
// named from its own recorded destination; a session's takes folder from its session's
// (or, for a folder without its record, from `destination`),
// its finished takes and the one it was recording joined as the session joins them.
// Refused while another holds it.
std::expected<std::filesystem::path, Error> recover_folder(const std::filesystem::path& folder,
                                                          const std::filesystem::path& destination);

// Finds the staging folders beside `destination` that no recorder holds and publishes
// each as a new project; a folder that cannot be recovered is removed when it held nothing
// to keep, else keeps its media and journal (its movies finished from their indexes) under
// kUnrecoveredPrefix. Folders by those names that are not ours are only named.
std::vector<Outcome> recover_beside(const std::filesystem::path& destination);

}  // namespace orvo::capture::interrupted
