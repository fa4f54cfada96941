// The segmentation model's bytes, placed in the program by the assembler when the build
// names a model file (ORVO_SEGMENTATION_MODEL_FILE), else none.

#include "orvo_encode/segmentation.hpp"

#ifdef ORVO_SEGMENTATION_MODEL_FILE
#include "orvo_core/embedded_file.hpp"
ORVO_EMBED_FILE(orvo_segmentation_model, ORVO_SEGMENTATION_MODEL_FILE);
extern "C" const std::uint8_t orvo_segmentation_model_begin[];
extern "C" const std::uint8_t orvo_segmentation_model_end[];
#endif

namespace orvo::encode::segmentation {

std::span<const std::uint8_t> embedded_model() {
#ifdef ORVO_SEGMENTATION_MODEL_FILE
    return {orvo_segmentation_model_begin, orvo_segmentation_model_end};
#else
    return {};
#endif
}

}  // namespace orvo::encode::segmentation
