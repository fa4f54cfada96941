// The segmentation model's bytes, placed in the program by the assembler when the build
// names a model file (ORVO_SEGMENTATION_MODEL_FILE), else none.

#include "orvo_encode/segmentation.hpp"

#ifdef ORVO_SEGMENTATION_MODEL_FILE
#define ORVO_STR2(x) #x
#define ORVO_STR(x) ORVO_STR2(x)
asm(".section .rodata\n"
    ".balign 64\n"
    "orvo_segmentation_model_begin:\n"
    ".incbin \"" ORVO_STR(ORVO_SEGMENTATION_MODEL_FILE) "\"\n"
    "orvo_segmentation_model_end:\n"
    ".previous\n");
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
