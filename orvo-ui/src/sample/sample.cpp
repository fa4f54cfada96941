#include "orvo_ui/sample/sample.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_core/embedded_file.hpp"
#include "orvo_core/json.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

// The media made by tools/orvo_sample_media when building.
ORVO_EMBED_FILE(orvo_sample_screen, ORVO_SAMPLE_SCREEN);
ORVO_EMBED_FILE(orvo_sample_camera, ORVO_SAMPLE_CAMERA);
ORVO_EMBED_FILE(orvo_sample_sound, ORVO_SAMPLE_SOUND);

extern "C" {
extern const std::uint8_t orvo_sample_screen_begin[], orvo_sample_screen_end[];
extern const std::uint8_t orvo_sample_camera_begin[], orvo_sample_camera_end[];
extern const std::uint8_t orvo_sample_sound_begin[], orvo_sample_sound_end[];
}

namespace orvo::ui::sample {

namespace {

using core::AppError;

constexpr std::int64_t kDuration = 3 * kSecond;
// Attempts at a new folder name before giving up.
constexpr int kNameAttempts = 64;

std::string_view bytes(const std::uint8_t* begin, const std::uint8_t* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

void point(core::json::Writer& w, double x, double y) {
    w.begin_object();
    w.key("x");
    w.f64(x);
    w.key("y");
    w.f64(y);
    w.end_object();
}

void rgb(core::json::Writer& w, std::initializer_list<std::int64_t> values) {
    w.begin_array();
    for (std::int64_t v : values) w.i64(v);
    w.end_array();
}

void ink_point(core::json::Writer& w, std::int64_t at, float x, float y) {
    w.begin_object();
    w.key("at");
    w.i64(at);
    w.key("x");
    w.f32(x);
    w.key("y");
    w.f32(y);
    w.end_object();
}

AppError io_error(std::string_view what, std::error_code ec) {
    return AppError{std::string(what), {ec.message()}};
}

}  // namespace

Folder::~Folder() {
    if (kept_ || path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string manifest_text() {
    core::json::Writer w(core::json::Layout::Pretty);
    w.begin_object();
    w.key("schema_version");
    w.i64(1);
    w.key("duration");
    w.i64(kDuration);
    w.key("screen");
    w.string("screen.mp4");
    w.key("telemetry");
    w.string("telemetry.jsonl");
    w.key("style");
    w.begin_object();
    w.key("background_rgb");
    rgb(w, {21, 30, 43});
    w.key("corner_radius_px");
    w.i64(24);
    w.end_object();
    w.key("zoom");
    w.begin_array();
    w.begin_object();
    w.key("at");
    w.i64(kSecond);
    w.key("scale");
    w.f64(1.0);
    w.key("target");
    w.begin_object();
    w.key("point");
    point(w, 0.5, 0.5);
    w.end_object();
    w.end_object();
    w.begin_object();
    w.key("at");
    w.i64(2 * kSecond);
    w.key("scale");
    w.f64(2.0);
    w.key("target");
    w.begin_object();
    w.key("click");
    w.i64(kClick.at);
    w.end_object();
    w.end_object();
    w.end_array();
    w.key("camera");
    w.begin_object();
    w.key("asset");
    w.string("camera.mp4");
    w.key("at");
    w.i64(0);
    w.key("duration");
    w.i64(kDuration);
    w.end_object();
    w.key("audio");
    w.begin_array();
    w.begin_object();
    w.key("asset");
    w.string("practice.wav");
    w.key("name");
    w.string("OrvoPlenk · Arpeggio");
    w.key("at");
    w.i64(0);
    w.key("offset");
    w.i64(0);
    w.key("length");
    w.i64(kDuration);
    w.key("source_length");
    w.i64(kDuration);
    w.key("gain");
    w.f32(0.8f);
    w.key("muted");
    w.boolean(false);
    w.end_object();
    w.end_array();
    w.key("ink");
    w.begin_array();
    w.begin_object();
    w.key("tool");
    w.string("arrow");
    w.key("color");
    rgb(w, {255, 160, 133});
    w.key("points");
    w.begin_array();
    ink_point(w, kSecond * 9 / 10, 0.54f, 0.58f);
    ink_point(w, kSecond * 13 / 10, 0.74f, 0.39f);
    w.end_array();
    w.key("released_at");
    w.i64(kSecond * 14 / 10);
    w.key("end");
    w.i64(kSecond * 29 / 10);
    w.end_object();
    w.end_array();
    w.end_object();
    // Fixed content of plain numbers and strings: the writer cannot refuse it.
    return std::move(w).finish().value();
}

std::string telemetry_text() {
    // Each line's keys in the order "at", "kind", "position".
    std::string text;
    auto line = [&text](std::string_view kind, const Mark& m) {
        core::json::Writer w;
        w.begin_object();
        w.key("at");
        w.i64(m.at);
        w.key("kind");
        w.string(kind);
        w.key("position");
        point(w, m.x, m.y);
        w.end_object();
        text += std::move(w).finish().value();
        text += '\n';
    };
    for (const Mark& m : kMoves) line("move", m);
    line("click", kClick);
    return text;
}

std::expected<Folder, AppError> create(const std::filesystem::path& parent) {
    std::optional<Folder> folder;
    for (int attempt = 0; attempt < kNameAttempts && !folder; ++attempt) {
        const auto path = parent / fmt::format("{} {}.orvoplenk", kFolderName.get(), core::random_name_part());
        if (::mkdir(path.c_str(), 0755) == 0) {
            folder.emplace(path);
        } else if (errno != EEXIST) {
            return std::unexpected(io_error(fmt::format("Couldn’t create {}", path.string()),
                                            std::error_code(errno, std::system_category())));
        }
    }
    if (!folder) {
        return std::unexpected(io_error(fmt::format("Couldn’t create a folder in {}", parent.string()),
                                        std::make_error_code(std::errc::file_exists)));
    }
    auto dir = core::DirHandle::open(folder->path().c_str());
    if (!dir) return std::unexpected(io_error(fmt::format("Couldn’t open {}", folder->path().string()), dir.error()));
    const std::string manifest = manifest_text();
    const std::string telemetry = telemetry_text();
    const std::pair<std::string_view, std::string_view> files[] = {
        {"project.json", manifest},
        {"camera.mp4", bytes(orvo_sample_camera_begin, orvo_sample_camera_end)},
        {"practice.wav", bytes(orvo_sample_sound_begin, orvo_sample_sound_end)},
        {"screen.mp4", bytes(orvo_sample_screen_begin, orvo_sample_screen_end)},
        {"telemetry.jsonl", telemetry},
    };
    for (const auto& [name, data] : files) {
        if (auto written = core::write_file_atomically(dir->fd(), name, data, 0644); !written) {
            return std::unexpected(io_error(fmt::format("Couldn’t write {}", (folder->path() / name).string()),
                                            written.error()));
        }
    }
    return std::move(*folder);
}

}  // namespace orvo::ui::sample
