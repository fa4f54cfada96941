#pragma once
// Captions in edited time: the caption under a source time, the SubRip text of
// the whole edit, and walks over every caption piece in output time.
//
// Kept spans that continue each other in source time form one run, so a caption
// crossing such a border is not cut there. The caption list is assumed valid
// (in time order, no overlaps).

#include "orvo_core/captions.hpp"
#include "orvo_core/edit_model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::core {

// The index of the caption showing at source time t.
std::optional<std::size_t> caption_at(std::span<const Caption> captions, Tick t);

// Each overlap of a caption with a kept run, unclipped: the run's source start
// and end, the overlap's output start and end, the caption's index and the
// run's output start.
using CaptionSpanVisitor = std::function<void(Tick run_start, Tick run_end, Tick output_start, Tick output_end,
                                              std::size_t index, Tick run_output_start)>;
void visit_caption_spans(const EditView& edit, std::span<const Caption> captions, const CaptionSpanVisitor& visit);

// Every written cue: the clipped caption's text, start and end in whole
// milliseconds of output time; pieces shorter than a millisecond are left out.
using EditedCaptionVisitor = std::function<void(std::string_view text, std::int64_t start_ms, std::int64_t end_ms)>;
void visit_edited_captions(const EditView& edit, std::span<const Caption> captions,
                           const EditedCaptionVisitor& visit);

// Every clipped caption, in output time.
using EditedCueVisitor = std::function<void(const Caption& piece)>;
void visit_edited_cues(const EditView& edit, std::span<const Caption> captions, const EditedCueVisitor& visit);

// The SubRip text of the edit; empty when nothing is written. Lines of a
// caption's text that are empty or hold only white space are left out, so no
// entry is cut short by a reader; a piece left without text is not written.
std::string subtitles_srt(const EditView& edit, std::span<const Caption> captions);

}  // namespace orvo::core
