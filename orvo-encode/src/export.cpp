#include "orvo_encode/export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orvo::encode {
namespace json = core::json;

namespace {

constexpr double kTicksPerSecond = static_cast<double>(Tick::TICKS_PER_SECOND);
constexpr std::uint32_t kMaxLongEdge = 4096;

// The JSON form of the options: the frame rate may not be 0.
struct OptionsForm {
    std::optional<std::uint32_t> long_edge;
    std::optional<json::NonZeroU8> fps;
    std::optional<std::uint8_t> qp;
};

ORVO_JSON_DEFINE(OptionsForm, json::record<OptionsForm>("ExportOptions",
                                                        json::defaulted("long_edge", &OptionsForm::long_edge),
                                                        json::defaulted("fps", &OptionsForm::fps),
                                                        json::defaulted("qp", &OptionsForm::qp))
                                  .skip_unknown_keys())

constexpr std::array<std::string_view, 2> kFormatNames = {"mp4", "gif"};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Nearest integer with halves away from zero, clamped to the 32-bit range; NaN gives 0.
std::uint32_t round_to_u32(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r <= 0) return 0;
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(r);
}

// A saturating conversion: negatives and NaN give 0, values past the range its maximum.
std::uint64_t saturate_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

std::expected<ExportFormat, Error> format_from_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);  // "a.mp4/" names a.mp4
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "mp4" alone has no extension, and neither has the hidden name ".mp4".
    if (dot == std::string_view::npos || dot == 0) return std::unexpected(Error{Fault::OutputPath});
    const std::string_view ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (equal_ignoring_ascii_case(ext, kFormatNames[i])) return static_cast<ExportFormat>(i);
    }
    return std::unexpected(Error{Fault::OutputPath});
}

std::expected<Size, Error> ExportOptions::dimensions(std::uint32_t width, std::uint32_t height) const {
    if (!long_edge) return Size{width, height};
    const std::uint32_t edge = *long_edge;
    if (edge < 2 || edge > kMaxLongEdge || edge % 2 != 0) return std::unexpected(Error{Fault::LongEdge});
    const double scale = static_cast<double>(edge) / static_cast<double>(std::max(width, height));
    auto side = [&](std::uint32_t s) {
        const std::uint32_t half = round_to_u32(static_cast<double>(s) * scale / 2.0);
        return 2 * std::max<std::uint32_t>(1, std::min(half, std::numeric_limits<std::uint32_t>::max() / 2));
    };
    return Size{side(width), side(height)};
}

std::uint8_t ExportOptions::frame_rate(ExportFormat format, const core::Manifest& manifest, bool captions_shown) const {
    if (format == ExportFormat::gif) return fps.value_or(kGifFps);
    if (fps) return *fps;
    if (manifest.render_fps) return manifest.render_fps->value;
    const bool overlays =
        !manifest.ink->empty() || (captions_shown && !manifest.captions.empty()) ||
        std::any_of(manifest.graphics.begin(), manifest.graphics.end(), [](const auto& g) { return g.visible; }) ||
        std::any_of(manifest.scenes.begin(), manifest.scenes.end(),
                    [](const core::Scene& s) { return s.transition != core::Transition::cut; });
    return overlays ? kOverlayFps : 0;
}

ByteEstimate ExportOptions::estimated_bytes(ExportFormat format, std::uint32_t width, std::uint32_t height,
                                            const core::timeline::Project& project, bool captions_hidden,
                                            const std::function<std::uint64_t()>& count_source_frames) const {
    const core::Manifest& m = project.manifest;
    const double seconds = static_cast<double>(m.edited_duration().value) / kTicksPerSecond;
    const std::uint8_t rate = frame_rate(format, m, !captions_hidden && !m.hide_captions);
    double frames = rate != 0 ? std::ceil(rate * seconds) : static_cast<double>(count_source_frames());
    frames = std::max(frames, 1.0);
    const double r = static_cast<double>(width) * static_cast<double>(height) / 230400.0;

    double video = 0, overhead = 0;
    if (format == ExportFormat::gif) {
        video = r * 25000.0 * frames;
        overhead = 800.0;
    } else {
        const double q = qp ? std::pow(2.0, (static_cast<double>(kDefaultQp) - *qp) / 8.0) : 1.0;
        video = std::pow(r, 0.7) * (10000.0 + 3200.0 * (frames - 1.0)) * q;
        overhead = 12.0 * frames + 1024.0;
        if (project.has_audio()) overhead += seconds * 160000.0 / 8.0;
    }
    return ByteEstimate{saturate_u64(std::round(video / 2.0 + overhead)), saturate_u64(std::ceil(2.0 * video + overhead))};
}

namespace {
ExportOptions options_of(const OptionsForm& form) {
    return ExportOptions{form.long_edge, form.fps ? std::optional<std::uint8_t>(form.fps->value) : std::nullopt,
                         form.qp};
}
}  // namespace

json::Decoded json_decode(const json::Value& value, ExportOptions& out) {
    OptionsForm form;
    if (auto r = json_decode(value, form); !r) return r;
    out = options_of(form);
    return {};
}
json::Decoded json_read(json::Reader& reader, ExportOptions& out) {
    OptionsForm form;
    if (auto r = json_read(reader, form); !r) return r;
    out = options_of(form);
    return {};
}
void json_encode(json::Writer& writer, const ExportOptions& in) {
    OptionsForm form{in.long_edge, std::nullopt, in.qp};
    if (in.fps) form.fps = json::NonZeroU8{*in.fps};
    json_encode(writer, form);
}

json::Decoded json_decode(const json::Value& value, ExportFormat& out) {
    auto index = json::decode_unit_variant(value, "variant identifier", kFormatNames);
    if (!index) return std::unexpected(std::move(index.error()));
    out = static_cast<ExportFormat>(*index);
    return {};
}
ORVO_JSON_READ_WHOLE(ExportFormat)
void json_encode(json::Writer& writer, const ExportFormat& in) {
    writer.string(kFormatNames[static_cast<std::size_t>(in) < kFormatNames.size() ? static_cast<std::size_t>(in) : 0]);
}

}  // namespace orvo::encode
