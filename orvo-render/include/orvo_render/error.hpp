#pragma once
// The one error of the renderer's CPU layers: a code with its fixed text and,
// for the codes that pass on another library's failure, that library's text.

#include <string>
#include <string_view>

namespace orvo::render {

struct Error {
    enum class Code {
        image_too_large,              // zero side or above 32 megapixels (two languages)
        background_file_too_large,    // picked file above 32 MiB (two languages)
        background_prepare_failed,    // no JPEG size fits the stored limit (two languages)
        background_exceeds_project_limit,
        image_decoder,                // an image decoder's or encoder's own text in detail
        base64,                       // the Base64 decoder's text in detail
        gif_too_large,
        gif_dimensions,
        gif_frame_memory,
        gif_frame_memory_or_count,
        gif_incomplete_frame,
        gif_no_images,
        gif_decoder,                  // the GIF decoder's text in detail
        invalid_gif_encoding,         // with the Base64 decoder's text as cause
        invalid_annotation_canvas,
        out_of_memory,
        font,                         // an embedded face could not be opened (detail)
        gpu,                          // the GPU layer's message in detail
    };

    Code code;
    std::string detail;

    static Error make(Code code, std::string detail = {}) { return Error{code, std::move(detail)}; }

    // The display text in the current language where the message has two.
    std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace orvo::render
