#include "orvo_render/error.hpp"

#include "orvo_i18n/text.hpp"

namespace orvo::render {

namespace {

constexpr Text kImageTooLarge{"Зображення має перевищений розмір (до 32 Мп)", "The image exceeds the 32-megapixel limit"};
constexpr Text kBackgroundFileTooLarge{"Файл фону перевищує 32 МіБ", "The background image exceeds 32 MiB"};
constexpr Text kBackgroundPrepareFailed{"Не вдалося підготувати зображення фону",
                                        "Couldn\u2019t prepare the background image"};

}  // namespace

std::string Error::message() const {
    switch (code) {
        case Code::image_too_large: return std::string(kImageTooLarge.get());
        case Code::background_file_too_large: return std::string(kBackgroundFileTooLarge.get());
        case Code::background_prepare_failed: return std::string(kBackgroundPrepareFailed.get());
        case Code::background_exceeds_project_limit: return "background exceeds project limit";
        case Code::image_decoder: return detail;
        case Code::base64: return detail;
        case Code::gif_too_large: return "GIF exceeds 8 MiB";
        case Code::gif_dimensions: return "GIF dimensions exceed the decoder limit";
        case Code::gif_frame_memory: return "GIF frame memory limit exceeded";
        case Code::gif_frame_memory_or_count: return "GIF frame memory or count limit exceeded";
        case Code::gif_incomplete_frame: return "incomplete GIF frame";
        case Code::gif_no_images: return "GIF contains no images";
        case Code::gif_decoder: return detail;
        case Code::invalid_gif_encoding: return "invalid GIF encoding: " + detail;
        case Code::invalid_annotation_canvas: return "invalid annotation canvas";
        case Code::out_of_memory: return "out of memory";
        case Code::font: return "embedded font cannot be opened: " + detail;
        case Code::gpu: return detail;
    }
    return {};
}

}  // namespace orvo::render
