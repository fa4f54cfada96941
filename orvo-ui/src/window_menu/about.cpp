// The About sheet with the release number and revision fixed when building.

#include "orvo_ui/window_menu/window_menu.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/install.hpp"

#include "texts.hpp"

#include <fmt/format.h>

#ifndef ORVO_RELEASE
#error "ORVO_RELEASE is set by the build"
#endif
#ifndef ORVO_BUILD_ID
#error "ORVO_BUILD_ID is set by the build"
#endif

namespace orvo::ui::window_menu {

namespace {

constexpr float kWidth = 360;
constexpr std::uint16_t kMarkIcon = 0xE000;

}  // namespace

std::string_view release_number() { return ORVO_RELEASE; }
std::string_view build_id() { return ORVO_BUILD_ID; }

bool about_sheet(tk::Context& ctx) {
    bool close_clicked = false;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("about", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, kWidth);
        close_clicked = design::dialog::header(ui, design::Icon{kMarkIcon}, std::string(texts::about.get()), true);
        design::dialog::body(ui, [&](tk::Ui& body) {
            (void)tk::label(body, "OrvoPlenk", tk::FontId{18, design::kInterSemiBold});
            (void)tk::label(body, fmt::format(fmt::runtime(texts::about_release.get()), build_id(), release_number()));
        });
    });
    return close_clicked || modal.should_close;
}

}  // namespace orvo::ui::window_menu
