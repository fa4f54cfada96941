#include "orvo_ui/captions/job.hpp"
#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include "orvo_encode/transcribe.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_platform/thread_name.hpp"

#include <array>
#include <string>
#include <system_error>
#include <tuple>

namespace orvo::ui::captions {
namespace {

namespace fs = std::filesystem;

core::AppError text_error(const Text& t) { return core::AppError{std::string(t.get()), {}}; }

std::string_view last_component(std::string_view asset) {
    const auto slash = asset.rfind('/');
    return slash == std::string_view::npos ? asset : asset.substr(slash + 1);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::string_view language_code(SpeechLanguage language) {
    switch (language) {
        case SpeechLanguage::English: return "en";
        case SpeechLanguage::Ukrainian: return "uk";
        case SpeechLanguage::Auto: break;
    }
    return "auto";
}

std::string_view language_label(SpeechLanguage language) {
    switch (language) {
        case SpeechLanguage::English: return "English";
        case SpeechLanguage::Ukrainian: return "Українська";
        case SpeechLanguage::Auto: break;
    }
    return kAuto.get();
}

std::vector<core::Trim> kept_spans(const core::Manifest& manifest) {
    const core::Trim window = manifest.edit().window();
    std::vector<core::Trim> spans;
    auto walk = manifest.kept_spans_in(window.start, window.end);
    while (auto scene = walk.next()) spans.push_back(scene->range);
    return spans;
}

std::optional<std::size_t> source_track(std::span<const core::AudioTrack> tracks, std::optional<std::size_t> selection) {
    if (selection && *selection < tracks.size()) return selection;
    if (tracks.empty()) return std::nullopt;
    // false before true: audible, then the microphone, then system audio.
    auto key = [](const core::AudioTrack& t) {
        const std::string_view last = last_component(t.asset);
        return std::tuple{t.muted || t.gain == 0.0f, last != "microphone.wav", last == "system.wav"};
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < tracks.size(); ++i)
        if (key(tracks[i]) < key(tracks[best])) best = i;
    return best;
}

std::expected<std::optional<fs::path>, core::AppError> pick_model(platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::open_files;
    request.title = std::string(kChooseModel.get());
    request.filters = {platform::FileFilter{std::string(kModelFilter), {"*.bin"}}};
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(core::AppError{chosen.error(), {}});
    if (chosen->empty()) return std::nullopt;
    return chosen->front();
}

std::expected<std::optional<MissingSetup>, core::AppError> start(clip::Clip& clip, bool& playing,
                                                                 Preferences& preferences,
                                                                 platform::FileDialog& dialog, const SpeechSetup& setup,
                                                                 tk::Context* repaint) {
    const core::Manifest& m = clip.project.manifest;
    if (clip.caption_job) return std::nullopt;
    const auto index = source_track(m.audio, clip.selected_audio);
    if (!index) return std::nullopt;
    if (!encode::find_whisper_cli(setup.search)) return MissingSetup::Tool;
    std::optional<fs::path> model;
    if (preferences.whisper_model && is_file(*preferences.whisper_model)) model = fs::path(*preferences.whisper_model);
    if (!model) model = encode::transcribe::recommended_model();
    if (!model) {
        auto picked = pick_model(dialog);
        if (!picked) return std::unexpected(picked.error());
        model = std::move(*picked);
    }
    if (!model) return MissingSetup::Model;
    preferences.whisper_model = model->string();

    Job job;
    job.outcome = std::make_shared<Outcome>();
    job.track = m.audio[*index];
    job.captions = m.captions;
    if (job.track.on_sequence) job.kept = kept_spans(m);
    job.index = *index;
    try {
        job.worker = std::thread([project = clip.project.clone(), index = *index, model = *model,
                                  language = std::string(language_code(preferences.speech_language)),
                                  search = setup.search, outcome = job.outcome, repaint]() mutable {
            orvo::platform::set_current_thread_name("orvo-transcribe");
            try {
                outcome->result = encode::transcribe::transcribe(project, index, model, language, search);
            } catch (...) {
                outcome->result.reset();
            }
            outcome->finished.store(true, std::memory_order_release);
            if (repaint) repaint->request_repaint();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    clip.caption_job = std::move(job);
    playing = false;
    if (repaint) repaint->request_repaint();
    return std::nullopt;
}

std::expected<void, core::AppError> poll(clip::Clip& clip) {
    if (!clip.caption_job || !clip.caption_job->done()) return {};
    Job job = std::move(*clip.caption_job);
    clip.caption_job.reset();
    job.worker.join();
    if (!job.outcome->result) return std::unexpected(text_error(kFailed));
    auto& result = *job.outcome->result;
    if (!result) return std::unexpected(core::AppError{result.error().to_string(), {}});
    const core::Manifest& m = clip.project.manifest;
    const bool unchanged = m.captions == job.captions && job.index < m.audio.size() && m.audio[job.index] == job.track &&
                           (!job.kept || kept_spans(m) == *job.kept);
    if (!unchanged) return std::unexpected(text_error(kTrackChanged));
    if (result->empty()) return std::unexpected(text_error(kNoSpeech));
    return clip.captions(std::move(*result), false);
}

}  // namespace orvo::ui::captions
