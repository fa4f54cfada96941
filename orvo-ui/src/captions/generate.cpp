#include "orvo_ui/captions/captions.hpp"

#include "../inspector/controls.hpp"
#include "../inspector/texts.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/design/wrapped_text.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_encode/transcribe.hpp"
#include "orvo_platform/desktop_handoff.hpp"

#include <imgui.h>

#include <array>
#include <fmt/format.h>
#include <memory>

namespace orvo::ui::captions {
namespace {

namespace fs = std::filesystem;
namespace controls = inspector::controls;

constexpr design::Icon kGenerateIcon{0xE198};
constexpr tk::Color32 kActionFill = tk::Color32::rgb(0xC43E29);
constexpr std::array<SpeechLanguage, 3> kLanguages = {SpeechLanguage::Auto, SpeechLanguage::English,
                                                       SpeechLanguage::Ukrainian};

std::string text(const Text& t) { return std::string(t.get()); }

// The key of the kept setup hint: the enclosing scope's id with the salt.
std::string hint_key() { return fmt::format("caption_setup/{}", tk::id_of("caption_setup")); }

std::optional<MissingSetup> kept_hint(const tk::Ui& ui) {
    auto kept = ui.ctx().temp<MissingSetup>(hint_key());
    return kept ? std::optional(*kept) : std::nullopt;
}
void keep_hint(tk::Ui& ui, std::optional<MissingSetup> hint) {
    ui.ctx().set_temp<MissingSetup>(hint_key(), hint ? std::make_shared<const MissingSetup>(*hint) : nullptr);
}

// A text in the link colour that opens its address when clicked. A text wider than the
// section ends in an ellipsis, and the hover shows it whole above the address.
clip::Result link(tk::Ui& ui, const Text& label, const std::string& url) {
    tk::Button b;
    const std::string shown = text(label);
    b.content = {tk::Atom::of_text(shown, {}, ui.visuals().hyperlink_color)};
    b.frame = false;
    b.truncate = true;
    b.id_salt = fmt::format("link {}", label.en);
    const float padding = 2 * ui.style().spacing.button_padding.x;
    const bool cut = ui.text_size(shown, ui.style().font(tk::kButton)).x + padding > ui.available_width();
    if (cut) b.exact_width = ui.available_width();
    const tk::Response r = controls::button(ui, std::move(b), shown, cut ? fmt::format("{}\n{}", shown, url) : url);
    if (!r.clicked) return {};
    if (auto opened = platform::open_url(url); !opened) return std::unexpected(core::AppError{opened.error(), {}});
    return {};
}

// A weak line of the section, wrapped at blanks to the section's width.
void weak(tk::Ui& ui, const std::string& s) {
    tk::Response r;
    r.rect = design::wrapped_text(ui, s, std::nullopt, ui.visuals().weak_text());
    r.enabled = ui.enabled();
    controls::record(ui, r, tk::AccessRole::Other, s);
}

// A file's name for showing: ill-formed bytes become U+FFFD.
std::string file_name(const fs::path& path) { return core::utf8::lossy(path.filename().string()); }

bool existing_file(const std::optional<std::string>& path) {
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

void track_choice(tk::Ui& ui, clip::Clip& clip, std::optional<std::size_t> source) {
    const auto& tracks = clip.project.manifest.audio;
    std::string shown;
    const tk::Response r = design::select_field(ui, inspector::texts::kAudioTrack, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = source ? clip::audio_label(tracks[*source]) : text(kAuto);
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            if (controls::text_button(popup, text(kAuto)).clicked) {
                clip.selected_audio.reset();
                ImGui::CloseCurrentPopup();
            }
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                ImGui::PushID(int(i));
                const std::string label = clip::audio_label(tracks[i]);
                tk::Button b;
                b.content = {tk::Atom::of_text(label, {})};
                b.selected = clip.selected_audio == i;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = "track";
                if (controls::button(popup, b, label).clicked) {
                    clip.selected_audio = i;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, text(inspector::texts::kAudioTrack), false, std::nullopt, shown);
}

void language_choice(tk::Ui& ui, Preferences& preferences) {
    std::string shown;
    const tk::Response r = design::select_field(ui, kSpokenLanguage, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = std::string(language_label(preferences.speech_language));
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (SpeechLanguage l : kLanguages) {
                const std::string label(language_label(l));
                tk::Button b;
                b.content = {tk::Atom::of_text(label, {})};
                b.selected = preferences.speech_language == l;
                b.frame_when_inactive = false;
                b.left_align = true;
                if (controls::button(popup, b, label).clicked) {
                    preferences.speech_language = l;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, text(kSpokenLanguage), false, std::nullopt, shown);
}

clip::Result settings(tk::Ui& ui, clip::Clip& clip, std::optional<std::size_t> source, Preferences& preferences,
                      platform::FileDialog& dialog, const SpeechSetup& setup) {
    if (clip.project.manifest.audio.size() >= 2) track_choice(ui, clip, source);
    language_choice(ui, preferences);
    if (existing_file(preferences.whisper_model)) {
        controls::text(ui, file_name(*preferences.whisper_model));
    } else if (auto recommended = encode::transcribe::recommended_model()) {
        controls::text(ui, file_name(*recommended));
    } else if (auto r = link(ui, kDownloadModel, setup.model_download); !r) {
        return r;
    }
    tk::Button change;
    change.content = {tk::Atom::of_text(text(kChangeModel), ui.style().font(tk::kSmall))};
    if (controls::button(ui, std::move(change), text(kChangeModel)).clicked) {
        auto picked = pick_model(dialog);
        if (!picked) return std::unexpected(picked.error());
        if (*picked) {
            preferences.whisper_model = (*picked)->string();
            keep_hint(ui, std::nullopt);
        }
    }
    return {};
}

}  // namespace

clip::Result generate(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                      platform::FileDialog& dialog, const SpeechSetup& setup) {
    if (clip.caption_job) {
        design::working_note(ui, text(kRunning));
        return {};
    }
    const core::Manifest& m = clip.project.manifest;
    const auto source = source_track(m.audio, clip.selected_audio);
    const bool any = !m.captions.empty();
    const std::string label = text(any ? kRegenerate : kGenerate);
    tk::Response pressed = kGenerateIcon.filled_action(label, kActionFill, false).show(ui, source.has_value());
    if (any) pressed.on_hover_text(text(kReplaceHint));
    controls::record(ui, pressed, tk::AccessRole::Button, label, false, std::nullopt, any ? text(kReplaceHint) : "");
    if (source) {
        weak(ui, fmt::format("{} · {}", clip::audio_label(m.audio[*source]), language_label(preferences.speech_language)));
    } else {
        weak(ui, text(kNoTrack));
    }
    if (pressed.clicked && source) {
        auto started = start(clip, playing, preferences, dialog, setup, &ui.ctx());
        if (!started) return std::unexpected(started.error());
        keep_hint(ui, *started);
    }
    if (const auto hint = kept_hint(ui)) {
        if (*hint == MissingSetup::Tool) {
            controls::wrapped_text(ui, text(kInstallHint));
            if (auto r = link(ui, kInstallGuide, setup.install_guide); !r) return r;
            controls::wrapped_text(ui, text(kBuildHint));
            for (const std::string_view line : kBuildCommands) {
                const std::string command(line);
                controls::record(ui, tk::label(ui, command, ui.style().font(tk::kMono)), tk::AccessRole::Other, command);
            }
        } else if (auto r = link(ui, kDownloadModel, setup.model_download); !r) {
            return r;
        }
    }
    clip::Result result;
    design::disclosure(ui, kSettings, "caption_transcription", false,
                       [&](tk::Ui& body) { result = settings(body, clip, source, preferences, dialog, setup); });
    return result;
}

}  // namespace orvo::ui::captions
