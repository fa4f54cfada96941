#pragma once
// The transcript editor's state, kept by the edit session while the project
// is open: the active caption piece, the text cursor in it, the range that
// playback repeats, the search text, an unapplied blank text and a pending
// request for keyboard focus; and what the editor derives from the captions
// and the edit, kept while the session's edit revision stays.

#include "orvo_ui/captions/operations.hpp"

#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::captions {

// A caption piece by caption index and the output time its kept run begins at.
struct EntryId {
    std::size_t index = 0;
    Tick offset;
    friend bool operator==(const EntryId&, const EntryId&) = default;
};

struct Transcript {
    std::optional<EntryId> active;
    std::optional<std::size_t> cursor;  // characters into the active caption's text
    std::optional<std::pair<Tick, Tick>> looping;  // output time
    std::string search;
    std::optional<std::string> draft;
    bool focus = false;
    bool editing = false;  // the active caption's text editor held the keyboard in the last frame
    // The lower-cased caption texts of one edit revision, for the search.
    std::uint64_t lowered_revision = ~std::uint64_t{0};
    std::vector<std::string> lowered;
    // The caption pieces of one edit revision.
    std::uint64_t entries_revision = ~std::uint64_t{0};
    std::vector<operations::Entry> entries;
    // The pieces listed (positions in `entries`) for one edit revision, query
    // and piece kept listed without matching it; `matches` those matching the
    // query, for the revision and query alone (the kept piece follows the playhead).
    struct Listing {
        std::uint64_t revision = ~std::uint64_t{0};
        std::string query;
        std::vector<std::size_t> matches;
        std::optional<std::size_t> kept;
        std::vector<std::size_t> rows;
    };
    Listing listing;
};

}  // namespace orvo::ui::captions
