#include "embedded_fonts.hpp"

// The font files are compiled into the program.
#include "orvo_core/embedded_file.hpp"

ORVO_EMBED_FILE(orvo_font_inter, ORVO_FONT_INTER);
ORVO_EMBED_FILE(orvo_font_source_serif4, ORVO_FONT_SOURCE_SERIF4);
ORVO_EMBED_FILE(orvo_font_ibm_plex_mono, ORVO_FONT_IBM_PLEX_MONO);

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
