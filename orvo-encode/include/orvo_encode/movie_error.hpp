#pragma once
// The one error of reading recorded movies: a code with its fixed text, or a text passed
// through from the container, the decoder, the project or a caller's callback.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::encode {

enum class MovieErrc : std::uint8_t {
    // Planning a schedule.
    zero_video_timescale,
    unsupported_video_edits,
    empty_video_track,
    duration_overflow,
    video_duration_overflow,
    invalid_movie_timescale,
    edit_duration_overflow,
    duration_exceeds_source,
    non_increasing_timestamps,
    timestamp_overflow,
    sample_duration_overflow,
    no_video_at_start,
    integer_conversion,
    // Opening a reader.
    no_video_track,
    multiple_sample_descriptions,
    expected_h264,
    missing_dimensions,
    odd_dimensions,
    not_upright_square_pixels,
    // Reading frames.
    frame_index_out_of_bounds,
    incorrect_frame_buffer_size,
    invalid_screen_frame_dimensions,
    decoder_skipped_timestamp,
    decoded_dimensions_changed,
    missing_frame_at_end,
    unsupported_matrix,  // detail: the code point
    // Colour conversion.
    yuv_plane_too_short,
    // The length of a recording.
    recording_no_video_track,
    recording_no_frames,
    invalid_recorded_duration,
    invalid_recorded_edit,
    // Texts of other layers, carried in detail.
    container,
    decoder,
    project,
    callback,
};

struct MovieError {
    MovieErrc code = MovieErrc::integer_conversion;
    std::string detail;
    // The project asset (its name in the manifest) whose reading failed, when known; the
    // front ends name it, with its project, above the error's text.
    std::string movie;

    static MovieError of(MovieErrc code) { return MovieError{code, {}, {}}; }
    static MovieError passed(MovieErrc layer, std::string text) { return MovieError{layer, std::move(text), {}}; }

    // Names the movie the error is about, unless a movie is already named.
    MovieError&& about(std::string_view asset) && {
        if (movie.empty()) movie = asset;
        return std::move(*this);
    }

    // The fixed text of the code, with the detail filled in where the code carries one.
    std::string message() const;

    bool operator==(const MovieError&) const = default;
};

// The fixed text of a code (with "{}" where a detail goes).
std::string_view text_of(MovieErrc code);

}  // namespace orvo::encode
