#include "orvo_render/error.hpp"

namespace orvo::render {

std::string_view text_of(Errc code) {
    switch (code) {
        case Errc::zero_video_timescale: return "zero video timescale";
        case Errc::unsupported_video_edits: return "multi-segment, dwell and leading empty video edits are unsupported";
        case Errc::empty_video_track: return "empty video track";
        case Errc::duration_overflow: return "duration overflow";
        case Errc::video_duration_overflow: return "video duration overflow";
        case Errc::invalid_movie_timescale: return "invalid movie timescale";
        case Errc::edit_duration_overflow: return "edit duration overflow";
        case Errc::duration_exceeds_source:
            return "project duration exceeds source or is shorter than one media tick";
        case Errc::non_increasing_timestamps: return "non-increasing video presentation timestamps";
        case Errc::timestamp_overflow: return "timestamp overflow";
        case Errc::sample_duration_overflow: return "sample duration overflow";
        case Errc::no_video_at_start: return "no video at timeline start";
        case Errc::integer_conversion: return "out of range integral type conversion attempted";
        case Errc::no_video_track: return "MP4 has no video track";
        case Errc::multiple_sample_descriptions: return "multiple video sample descriptions are unsupported";
        case Errc::expected_h264: return "expected H.264 screen video";
        case Errc::missing_dimensions: return "missing video dimensions";
        case Errc::odd_dimensions: return "H.264 4:2:0 export needs even dimensions";
        case Errc::not_upright_square_pixels: return "expected upright square-pixel screen video";
        case Errc::frame_index_out_of_bounds: return "frame index out of bounds";
        case Errc::incorrect_frame_buffer_size: return "incorrect frame buffer size";
        case Errc::invalid_screen_frame_dimensions: return "invalid screen frame dimensions";
        case Errc::decoder_skipped_timestamp: return "decoder skipped requested presentation timestamp";
        case Errc::decoded_dimensions_changed: return "decoded dimensions changed";
        case Errc::missing_frame_at_end: return "missing video frame at end of stream";
        case Errc::unsupported_matrix: return "unsupported SDR matrix {}";
        case Errc::yuv_plane_too_short: return "YUV plane is smaller than the picture";
        case Errc::recording_no_video_track: return "recording has no video track";
        case Errc::recording_no_frames: return "recording has no frames";
        case Errc::invalid_recorded_duration: return "invalid recorded duration";
        case Errc::invalid_recorded_edit: return "invalid recorded video edit";
        case Errc::container:
        case Errc::decoder:
        case Errc::project:
        case Errc::callback: return "{}";
    }
    return "{}";
}

std::string Error::message() const {
    const std::string_view text = text_of(code);
    const std::size_t hole = text.find("{}");
    if (hole == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, hole));
    out += detail;
    out += text.substr(hole + 2);
    return out;
}

}  // namespace orvo::render
