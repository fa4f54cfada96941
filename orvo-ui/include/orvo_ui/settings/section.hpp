#pragma once
// The pages of the settings dialog: their order, titles, icons and groups in
// the navigation rail, and the search rule that decides which pages a query
// finds.

#include "orvo_i18n/text.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::ui::settings {

enum class Section : std::uint8_t { General, KeyboardShortcuts, Recording, AutoZoom, Audio, Camera, Annotations, Export, Permissions };

inline constexpr std::array<Section, 9> kSections{Section::General, Section::KeyboardShortcuts, Section::Recording,
                                                  Section::AutoZoom, Section::Audio, Section::Camera,
                                                  Section::Annotations, Section::Export, Section::Permissions};

Text title(Section section);
std::uint16_t icon(Section section);
// The rail's group of the page: 1, 2 or 3.
int group(Section section);

// Whether every white-space separated word of the query, lower-cased, occurs
// in the page's texts in the current language (its title, its row texts, for
// the shortcuts page every action's title, and its fixed words). A query
// without words matches every page.
bool matches(Section section, std::string_view query, bool english);

// Lower case over Latin, Latin-1, Latin Extended-A and Cyrillic; every other
// character unchanged. The search's own case map.
std::string search_lower(std::string_view text);

}  // namespace orvo::ui::settings
