#include "orvo_ui/sound/import.hpp"

#include "orvo_encode/audio_import.hpp"

#include <system_error>

namespace orvo::ui::sound {

clip::Result import(clip::Clip& clip, const std::filesystem::path& bundle, const std::filesystem::path& file,
                    bool replace, std::size_t index, const encode::ProgramSearch& search) {
    std::vector<core::AudioTrack> tracks = clip.project.manifest.audio;
    const bool replacing = replace && index < tracks.size();
    const Tick at = replacing ? tracks[index].at : clip.source_playhead;
    const std::string name = encode::audio::valid_utf8(file.stem().string());
    auto imported = encode::audio::import_track(bundle, file, name, at, search);
    if (!imported) return std::unexpected(encode::app_error(imported.error()));
    core::AudioTrack track = std::move(imported->track);
    if (replace) {
        if (!replacing) return std::unexpected(clip::AppError{std::string(kMissingTrack), {}});
        const core::AudioTrack& old = tracks[index];
        track.on_sequence = old.on_sequence;
        track.gain = old.gain;
        track.muted = old.muted;
        track.length = track.length.min(old.length);
        tracks[index] = std::move(track);
    } else {
        tracks.push_back(std::move(track));
        index = tracks.size() - 1;
    }
    // The file stays only once the project holds its track.
    const std::filesystem::path kept = imported->file.path();
    imported->file.keep();
    if (auto applied = clip.audio(std::move(tracks)); !applied) {
        std::error_code ec;
        std::filesystem::remove(kept, ec);
        if (ec) return std::unexpected(core::app_error(ec));
        return applied;
    }
    clip.selected_audio = index;
    return {};
}

}  // namespace orvo::ui::sound
