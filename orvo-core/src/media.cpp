#include "orvo_core/media.hpp"

#include "orvo_core/rule_messages.hpp"
#include "rule_checks.hpp"
#include "orvo_core/utf8.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(ScreenPart, json::record<ScreenPart>("ScreenPart",
    json::required("at", &ScreenPart::at),
    json::required("asset", &ScreenPart::asset)))

ORVO_JSON_DEFINE(AudioTrack, json::record<AudioTrack>("AudioTrack",
    json::omittable("on_sequence", &AudioTrack::on_sequence),
    json::required("asset", &AudioTrack::asset),
    json::required("name", &AudioTrack::name),
    json::required("at", &AudioTrack::at),
    json::required("offset", &AudioTrack::offset),
    json::required("length", &AudioTrack::length),
    json::required("source_length", &AudioTrack::source_length),
    json::required("gain", &AudioTrack::gain),
    json::required("muted", &AudioTrack::muted)))

namespace {

constexpr std::size_t kMaxAudioTracks = 16;
constexpr std::size_t kMaxTrackNameBytes = 256;
constexpr std::size_t kMaxScreenParts = 255;

bool track_is_valid(const AudioTrack& t, Tick duration) {
    return asset_path(t.asset, ".wav") && t.name.size() <= kMaxTrackNameBytes && t.at.value >= 0 &&
           t.at <= duration && t.offset.value >= 0 && t.length.value > 0 && t.length <= t.source_length - t.offset &&
           sum_fits(t.offset, t.length) && sum_fits(t.at, t.length) && t.gain >= 0.0f && t.gain <= 2.0f;
}

}  // namespace

bool asset_path(std::string_view name, std::string_view extension) {
    if (!name.ends_with(extension)) return false;
    if (name.find_first_of(":\\") != std::string_view::npos) return false;
    if (!utf8::is_printable(name)) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view piece = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool AudioTrack::is_microphone() const {
    const std::size_t slash = asset.rfind('/');
    return std::string_view(asset).substr(slash == std::string::npos ? 0 : slash + 1) == "microphone.wav";
}

std::expected<void, Error> validate_audio_tracks(std::span<const AudioTrack> tracks, Tick duration) {
    bool ok = tracks.size() <= kMaxAudioTracks;
    for (std::size_t i = 0; ok && i < tracks.size(); ++i) ok = track_is_valid(tracks[i], duration);
    if (ok) return {};
    return std::unexpected(Error::invalid(messages::audio_track));
}

std::expected<void, Error> validate_screen_parts(std::span<const ScreenPart> parts, Tick duration) {
    const auto refused = std::unexpected(Error::invalid(messages::recording_sources));
    if (parts.size() > kMaxScreenParts) return refused;
    Tick previous = Tick::zero();
    for (const ScreenPart& p : parts) {
        if (p.at <= previous || duration <= p.at || !asset_path(p.asset, ".mp4")) return refused;
        previous = p.at;
    }
    return {};
}

std::expected<void, Error> validate_media_names(std::string_view screen, std::string_view telemetry) {
    if (asset_path(screen, ".mp4") && asset_path(telemetry, ".jsonl")) return {};
    return std::unexpected(Error::invalid(messages::media_names));
}

}  // namespace orvo::core
