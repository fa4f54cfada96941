// The settings dialog in the editor: drawing it while it is open, and Apply,
// which merges the edited settings into the file, puts them into effect and
// switches the language and colour mode.

#include "orvo_ui/shell/editor.hpp"

#include "texts.hpp"

#include <fmt/format.h>

namespace orvo::ui::shell {

namespace {

// The apply step of a save: new bindings take the record shortcut first, then
// the menu's key equivalents; when either fails both are set back and
// nothing else changes.
std::expected<void, AppError> put_into_effect(tk::Context& ctx, GlobalRecord* global_record,
                                              window_menu::NativeMenu* menu, const Defaults& next) {
    const std::shared_ptr<const Bindings> in_effect = Bindings::installed(ctx);
    if (next.shortcuts == *in_effect) return {};
    if (global_record) {
        if (auto r = global_record->set(next.shortcuts.get(Action::toggle)); !r) return std::unexpected(std::move(r.error()));
    }
    if (menu) {
        if (auto r = menu->apply_bindings(next.shortcuts); !r) {
            (void)menu->apply_bindings(*in_effect);
            if (global_record) (void)global_record->set(in_effect->get(Action::toggle));
            return std::unexpected(std::move(r.error()));
        }
    }
    next.shortcuts.install(ctx);
    return {};
}

}  // namespace

void Editor::settings_sheet(tk::Context& c) {
    if (!settings_dialog) return;
    const settings::Outcome outcome = settings_dialog->show(c, permissions ? &*permissions : nullptr);
    if (outcome == settings::Outcome::Keep) return;
    if (outcome == settings::Outcome::Close) {
        settings_dialog.reset();
        return;
    }
    settings::Dialog& dialog = *settings_dialog;
    auto saved = [&]() -> std::expected<Defaults, AppError> {
        auto file = Defaults::file();
        if (!file) return std::unexpected(std::move(file.error()));
        return dialog.pending.save_applying(*file, defaults, [&](const Defaults& next) {
            return put_into_effect(c, global_record.get(), native_menu ? &*native_menu : nullptr, next);
        });
    }();
    if (!saved) {
        dialog.error = fmt::format("{} {}", texts::settings_not_saved.get(), status_text(saved.error()));
        return;
    }
    if (dialog.pending.mini_self_view && !defaults.mini_self_view) preferences.keep_mini_panel = true;
    defaults = std::move(*saved);
    preferences.appearance = dialog.theme;
    c.set_theme_preference(dialog.theme);
    const Language language = dialog.language;
    settings_dialog.reset();
    if (auto r = run(language == Language::English ? Command::UseEnglish : Command::UseUkrainian); !r)
        status = status_text(r.error());
}

}  // namespace orvo::ui::shell
