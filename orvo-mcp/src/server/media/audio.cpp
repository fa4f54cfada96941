#include "orvo_mcp/server/media/audio.hpp"

#include "../values.hpp"
#include "orvo_core/bundle.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/audio_import.hpp"
#include "orvo_encode/voice.hpp"
#include "orvo_mcp/server/media/assets.hpp"

#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvo::mcp::server::media {
namespace {

using Done = std::expected<void, core::AppError>;

core::AppError audio_system_error(int error) { return core::app_error(std::error_code(error, std::generic_category())); }

std::expected<core::ManifestWriter, core::AppError> lock_bundle(const std::filesystem::path& project) {
    auto writer = core::ManifestWriter::lock(project.c_str());
    if (!writer) return std::unexpected(core::app_error(writer.error()));
    return std::move(*writer);
}

json::Value effect_value(const core::EffectTrack& lane) {
    return build::object({{"enabled", build::flag(lane.enabled)}, {"volume", build::integer(lane.volume)}});
}

void patch(core::EffectTrack& lane, const std::optional<mcp::media::EffectPatch>& change) {
    if (!change) return;
    if (change->enabled) lane.enabled = *change->enabled;
    if (change->volume) lane.volume = *change->volume;
}

Done write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(audio_system_error(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// The lane name of an asset: its file name without the extension.
std::string lane_name(std::string_view file) {
    std::string stem = std::filesystem::path(std::string(file)).stem().string();
    if (stem.empty() || !core::utf8::is_valid(stem)) return "Audio";
    return stem;
}

// The asset copied into a new ".tmp" file of the bundle and converted into a
// new lane; the copy is deleted before this returns.
std::expected<encode::audio::ImportedTrack, core::AppError> convert_asset(const std::filesystem::path& bundle,
                                                                          core::UniqueFd source,
                                                                          std::string_view name, Tick at) {
    auto copy = encode::create_new_file(bundle, ".tmp", "");
    if (!copy) return std::unexpected(encode::app_error(copy.error()));
    auto converted = [&]() -> std::expected<encode::audio::ImportedTrack, core::AppError> {
        auto copied = stream_asset(source.get(), kAudioLimit + 1, [&copy](std::span<const std::uint8_t> piece) {
            return write_all(copy->fd.get(), piece);
        });
        source.reset();
        if (!copied) return std::unexpected(std::move(copied.error()));
        if (*copied > kAudioLimit) return refuse(kAudioGrew);
        if (::close(copy->fd.release()) != 0) return std::unexpected(audio_system_error(errno));
        auto track = encode::audio::import_track(bundle, copy->guard.path(), name, at);
        if (!track) return std::unexpected(encode::app_error(track.error()));
        return std::move(*track);
    }();
    if (auto removed = remove_now(copy->guard); !removed) {
        if (converted) return std::unexpected(discarded(converted->file, std::move(removed.error())));
        return std::unexpected(std::move(removed.error()));
    }
    return converted;
}

}  // namespace

std::expected<void, core::AppError> remove_now(encode::FileGuard& file) {
    file.keep();
    if (::unlink(file.path().c_str()) != 0 && errno != ENOENT) return std::unexpected(audio_system_error(errno));
    return {};
}

core::AppError discarded(encode::FileGuard& file, core::AppError why) {
    auto removed = remove_now(file);
    return removed ? std::move(why) : std::move(removed.error());
}

ToolOutcome edit_audio_track(const OrvoServer& server, const mcp::media::AudioEdit& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        std::vector<core::AudioTrack> lanes = p.manifest.audio;
        if (request.index >= lanes.size()) return refuse(kUnknownAudioLane);
        const auto index = static_cast<std::size_t>(request.index);
        if (request.remove.value_or(false)) {
            // The lane's file stays in the bundle.
            lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            core::AudioTrack& lane = lanes[index];
            if (request.name) lane.name = *request.name;
            if (request.at) lane.at = *request.at;
            if (request.offset) lane.offset = *request.offset;
            if (request.length) lane.length = *request.length;
            if (request.gain) lane.gain = *request.gain;
            if (request.muted) lane.muted = *request.muted;
        }
        if (auto r = p.set_audio(std::move(lanes)); !r) return std::unexpected(history::rule_error(r.error()));
        return answer("audio", p.manifest.audio);
    });
}

ToolOutcome set_sound_effects(const OrvoServer& server, const mcp::media::Effects& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        core::SoundEffects effects = p.manifest.sound_effects;
        patch(effects.clicks, request.clicks);
        patch(effects.transitions, request.transitions);
        if (auto r = effects.validate(); !r) return std::unexpected(history::rule_error(r.error()));
        p.manifest.sound_effects = effects;
        return build::object({{"sound_effects", build::object({{"clicks", effect_value(effects.clicks)},
                                                               {"transitions", effect_value(effects.transitions)}})}});
    });
}

ToolOutcome import_audio(const OrvoServer& server, const mcp::media::ImportAudio& request) {
    auto writer = lock_bundle(server.project);
    if (!writer) return std::unexpected(std::move(writer.error()));
    auto loaded = load_project(server.project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    core::timeline::Project& p = *loaded;
    auto before = history::snapshot_of(p.manifest);
    if (!before) return std::unexpected(std::move(before.error()));
    // Checked before the asset is opened.
    if (request.at < Tick{0} || request.at > p.manifest.duration || p.manifest.audio.size() >= kAudioLanes) {
        return refuse(kAudioPlacement);
    }
    auto source = asset(server.assets.get(), request.file, kAudioLimit);
    if (!source) return std::unexpected(std::move(source.error()));
    // The converter reads a copy made in the bundle: the file is named as the client gave it.
    if (!encode::find_ffmpeg()) return std::unexpected(encode::app_error(encode::audio::ffmpeg_missing(request.file)));
    auto imported = convert_asset(server.project, std::move(*source), lane_name(request.file), request.at);
    if (!imported) return std::unexpected(std::move(imported.error()));

    std::vector<core::AudioTrack> lanes = p.manifest.audio;
    lanes.push_back(imported->track);
    if (auto r = p.set_audio(std::move(lanes)); !r) {
        return std::unexpected(discarded(imported->file, history::rule_error(r.error())));
    }
    if (auto saved = server.save_edit(*writer, p, std::move(*before)); !saved) {
        return std::unexpected(discarded(imported->file, std::move(saved.error())));
    }
    imported->file.keep();
    return answer("audio", p.manifest.audio);
}

ToolOutcome enhance_voice(const OrvoServer& server, const mcp::media::Voice& request) {
    auto loaded = load_project(server.project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    core::timeline::Project& p = *loaded;
    auto before = history::snapshot_of(p.manifest);
    if (!before) return std::unexpected(std::move(before.error()));
    // A lane number past size_t's range names no lane either.
    const auto index = request.index > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(request.index);
    // ffmpeg runs here, without the bundle lock.
    auto enhanced = encode::voice::enhance(p, server.project, index, request.podcast);
    if (!enhanced) return std::unexpected(encode::app_error(enhanced.error()));
    auto lanes = encode::voice::lanes(p.manifest, index, enhanced->track);
    if (!lanes) return std::unexpected(discarded(enhanced->file, encode::app_error(lanes.error())));
    if (auto r = p.set_audio(std::move(*lanes)); !r) {
        return std::unexpected(discarded(enhanced->file, history::rule_error(r.error())));
    }
    auto writer = lock_bundle(server.project);
    if (!writer) return std::unexpected(discarded(enhanced->file, std::move(writer.error())));
    // The save refuses when project.json is no longer the one loaded above.
    if (auto saved = server.save_edit(*writer, p, std::move(*before)); !saved) {
        return std::unexpected(discarded(enhanced->file, std::move(saved.error())));
    }
    enhanced->file.keep();
    return answer("audio", p.manifest.audio);
}

}  // namespace orvo::mcp::server::media
