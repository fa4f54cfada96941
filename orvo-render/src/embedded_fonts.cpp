#include "embedded_fonts.hpp"

// The font files are placed in read-only data by the assembler; the build
// passes their absolute paths and rebuilds this file when one changes.
#define ORVO_STRINGIFY2(x) #x
#define ORVO_STRINGIFY(x) ORVO_STRINGIFY2(x)
#define ORVO_EMBED(name, path)                                      \
    asm(".section .rodata\n"                                        \
        ".balign 16\n"                                              \
        ".global " #name "_begin\n" #name "_begin:\n"               \
        ".incbin \"" ORVO_STRINGIFY(path) "\"\n"                   \
        ".global " #name "_end\n" #name "_end:\n"                   \
        ".previous\n")

ORVO_EMBED(orvo_font_inter, ORVO_FONT_INTER);
ORVO_EMBED(orvo_font_source_serif4, ORVO_FONT_SOURCE_SERIF4);
ORVO_EMBED(orvo_font_ibm_plex_mono, ORVO_FONT_IBM_PLEX_MONO);

extern "C" {
extern const std::uint8_t orvo_font_inter_begin[], orvo_font_inter_end[];
extern const std::uint8_t orvo_font_source_serif4_begin[], orvo_font_source_serif4_end[];
extern const std::uint8_t orvo_font_ibm_plex_mono_begin[], orvo_font_ibm_plex_mono_end[];
}

namespace orvo::render::fonts {

std::span<const std::uint8_t> inter_regular() { return {orvo_font_inter_begin, orvo_font_inter_end}; }
std::span<const std::uint8_t> source_serif4_regular() {
    return {orvo_font_source_serif4_begin, orvo_font_source_serif4_end};
}
std::span<const std::uint8_t> ibm_plex_mono_regular() {
    return {orvo_font_ibm_plex_mono_begin, orvo_font_ibm_plex_mono_end};
}

}  // namespace orvo::render::fonts
