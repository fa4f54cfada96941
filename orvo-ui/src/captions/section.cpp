#include "orvo_ui/captions/captions.hpp"

#include "../inspector/controls.hpp"

#include "orvo_ui/captions/editor.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"

#include "orvo_core/write_failure.hpp"
#include "orvo_encode/transcribe.hpp"

namespace orvo::ui::captions {
namespace {

namespace controls = inspector::controls;

constexpr design::Icon kExportIcon{0xE14D};
constexpr design::Icon kImportIcon{0xE247};

platform::FileFilter subrip() { return platform::FileFilter{std::string(kSubRip), {"*.srt"}}; }

clip::Result export_srt(clip::Clip& clip, platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::save_file;
    request.title = std::string(kExportSrt.get());
    request.initial = std::filesystem::path(kSrtName);
    request.filters = {subrip()};
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(core::AppError{chosen.error(), {}});
    if (chosen->empty()) return {};
    if (auto written = encode::transcribe::write_srt(clip.project.manifest, chosen->front()); !written) {
        core::AppError failed = encode::app_error(written.error());
        if (auto disk = core::destination_failure(failed, chosen->front())) return std::unexpected(std::move(*disk));
        return std::unexpected(std::move(failed));
    }
    return {};
}

clip::Result import_srt(clip::Clip& clip, bool& playing, platform::FileDialog& dialog, const Text& title) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::open_files;
    request.title = std::string(title.get());
    request.filters = {subrip()};
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(core::AppError{chosen.error(), {}});
    if (chosen->empty()) return {};
    auto read = encode::transcribe::read_srt(chosen->front());
    if (!read) return std::unexpected(core::AppError{read.error().to_string(), {}});
    if (read->empty()) return std::unexpected(core::AppError{std::string(kNoCaptionsInFile.get()), {}});
    if (auto r = clip.captions(std::move(*read), false); !r) return r;
    playing = false;
    return {};
}

}  // namespace

clip::Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing, Preferences& preferences,
                       platform::FileDialog& dialog, const SpeechSetup& setup) {
    if (!clip.project.manifest.captions.empty()) {
        if (auto r = editor::show(ui, clip, playing); !r) return r;
        if (auto r = style_controls(ui, clip); !r) return r;
        clip::Result generated;
        design::disclosure(ui, kTranscription, "caption_generation", false, [&](tk::Ui& body) {
            generated = generate(body, clip, playing, preferences, dialog, setup);
        });
        if (!generated) return generated;
    } else {
        if (auto r = style_controls(ui, clip); !r) return r;
        if (auto r = generate(ui, clip, playing, preferences, dialog, setup); !r) return r;
        if (auto r = editor::show(ui, clip, playing); !r) return r;
    }

    tk::separator(ui);
    const bool any = !clip.project.manifest.captions.empty();
    if (any && controls::icon_button(ui, kExportIcon, std::string(kExportSrt.get()), true).clicked)
        return export_srt(clip, dialog);
    const Text& replace = any ? kReplaceSrt : kImportSrt;
    if (controls::icon_button(ui, kImportIcon, std::string(replace.get()), true).clicked)
        return import_srt(clip, playing, dialog, replace);
    return {};
}

}  // namespace orvo::ui::captions
