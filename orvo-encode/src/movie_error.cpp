#include "orvo_encode/movie_error.hpp"

namespace orvo::encode {

std::string_view text_of(MovieErrc code) {
    switch (code) {
        case MovieErrc::zero_video_timescale: return "zero video timescale";
        case MovieErrc::unsupported_video_edits: return "multi-segment, dwell and leading empty video edits are unsupported";
        case MovieErrc::empty_video_track: return "empty video track";
        case MovieErrc::duration_overflow: return "duration overflow";
        case MovieErrc::video_duration_overflow: return "video duration overflow";
        case MovieErrc::invalid_movie_timescale: return "invalid movie timescale";
        case MovieErrc::edit_duration_overflow: return "edit duration overflow";
        case MovieErrc::duration_exceeds_source:
            return "project duration exceeds source or is shorter than one media tick";
        case MovieErrc::non_increasing_timestamps: return "non-increasing video presentation timestamps";
        case MovieErrc::timestamp_overflow: return "timestamp overflow";
        case MovieErrc::sample_duration_overflow: return "sample duration overflow";
        case MovieErrc::no_video_at_start: return "no video at timeline start";
        case MovieErrc::integer_conversion: return "out of range integral type conversion attempted";
        case MovieErrc::no_video_track: return "MP4 has no video track";
        case MovieErrc::multiple_sample_descriptions: return "multiple video sample descriptions are unsupported";
        case MovieErrc::expected_h264: return "expected H.264 screen video";
        case MovieErrc::missing_dimensions: return "missing video dimensions";
        case MovieErrc::odd_dimensions: return "H.264 4:2:0 export needs even dimensions";
        case MovieErrc::not_upright_square_pixels: return "expected upright square-pixel screen video";
        case MovieErrc::frame_index_out_of_bounds: return "frame index out of bounds";
        case MovieErrc::incorrect_frame_buffer_size: return "incorrect frame buffer size";
        case MovieErrc::invalid_screen_frame_dimensions: return "invalid screen frame dimensions";
        case MovieErrc::decoder_skipped_timestamp: return "decoder skipped requested presentation timestamp";
        case MovieErrc::decoded_dimensions_changed: return "decoded dimensions changed";
        case MovieErrc::missing_frame_at_end: return "missing video frame at end of stream";
        case MovieErrc::unsupported_matrix: return "unsupported SDR matrix {}";
        case MovieErrc::yuv_plane_too_short: return "YUV plane is smaller than the picture";
        case MovieErrc::recording_no_video_track: return "recording has no video track";
        case MovieErrc::recording_no_frames: return "recording has no frames";
        case MovieErrc::invalid_recorded_duration: return "invalid recorded duration";
        case MovieErrc::invalid_recorded_edit: return "invalid recorded video edit";
        case MovieErrc::container:
        case MovieErrc::decoder:
        case MovieErrc::project:
        case MovieErrc::callback: return "{}";
    }
    return "{}";
}

std::string MovieError::message() const {
    const std::string_view text = text_of(code);
    const std::size_t hole = text.find("{}");
    if (hole == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, hole));
    out += detail;
    out += text.substr(hole + 2);
    return out;
}

}  // namespace orvo::encode
