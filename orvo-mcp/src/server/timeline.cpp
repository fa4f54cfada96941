#include "orvo_mcp/server/timeline.hpp"

#include "values.hpp"

#include "orvo_core/json_record.hpp"
#include "orvo_core/rule_messages.hpp"

#include <algorithm>
#include <optional>

namespace orvo::mcp::server::timeline {
namespace {

using core::Scene;
using core::Trim;
using mcp::timeline::SceneEdit;

constexpr std::string_view kClickPage = "invalid click page";
constexpr std::string_view kEditCount = "expected 1\u2013256 scene edits";
constexpr std::string_view kSplitOutside = "split point must be inside a scene";
constexpr std::string_view kCutMisses = "cut does not intersect a scene";
constexpr std::string_view kHandles = "trim exceeds scene handles";
constexpr std::string_view kScenePosition = "unknown scene position";
constexpr std::string_view kNoSceneLeft = "at least one scene must remain";
constexpr std::string_view kNoZoomInput = "recording contains no clicks, scrolls or typing locations";
constexpr std::string_view kKeyTaken = "a zoom keyframe already exists at the destination timestamp";
constexpr std::string_view kNoKey = "no zoom keyframe at the specified timestamp";
constexpr std::size_t kMaxEdits = 256;
constexpr std::uint64_t kMaxClickPage = 500;
constexpr std::uint64_t kDefaultClickPage = 100;

bool within(const Trim& r, Tick duration) {
    return Tick{0} <= r.start && r.start < r.end && r.end <= duration;
}
bool contains(const Scene& s, Tick t) { return s.range.start < t && t < s.range.end; }
bool intersects(const Scene& s, const Trim& r) { return s.range.start < r.end && r.start < s.range.end; }

// The first scene strictly containing t, if any.
std::optional<std::size_t> containing(const std::vector<Scene>& scenes, Tick t) {
    const auto at = std::find_if(scenes.begin(), scenes.end(), [t](const Scene& s) { return contains(s, t); });
    if (at == scenes.end()) return std::nullopt;
    return static_cast<std::size_t>(at - scenes.begin());
}

std::expected<void, core::AppError> split_at(std::vector<Scene>& scenes, std::size_t index, Tick at) {
    if (auto r = Scene::split(scenes, index, at); !r) return std::unexpected(history::rule_error(r.error()));
    return {};
}

std::expected<void, core::AppError> apply(std::vector<Scene>& scenes, Tick duration, const SceneEdit& edit) {
    // The scene an index names, or "unknown scene".
    const auto scene = [&scenes](std::uint64_t index) -> std::expected<Scene*, core::AppError> {
        if (index >= scenes.size()) return refuse(core::messages::unknown_scene);
        return &scenes[index];
    };
    return std::visit(
        [&](const auto& e) -> std::expected<void, core::AppError> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SceneEdit::Split>) {
                const auto index = containing(scenes, e.at);
                if (!index) return refuse(kSplitOutside);
                return split_at(scenes, *index, e.at);
            } else if constexpr (std::is_same_v<E, SceneEdit::Cut>) {
                if (!within(e.range, duration)) return refuse(core::messages::trim);
                if (std::none_of(scenes.begin(), scenes.end(), [&](const Scene& s) { return intersects(s, e.range); })) {
                    return refuse(kCutMisses);
                }
                for (const Tick end : {e.range.start, e.range.end}) {
                    if (const auto index = containing(scenes, end)) {
                        if (auto r = split_at(scenes, *index, end); !r) return r;
                    }
                }
                std::erase_if(scenes, [&](const Scene& s) { return intersects(s, e.range); });
                return {};
            } else if constexpr (std::is_same_v<E, SceneEdit::Resize>) {
                auto s = scene(e.index);
                if (!s) return std::unexpected(std::move(s.error()));
                if (!within(e.range, duration)) return refuse(core::messages::trim);
                if (e.range.start < (*s)->bounds.start || (*s)->bounds.end < e.range.end) return refuse(kHandles);
                (*s)->range = e.range;
                return {};
            } else if constexpr (std::is_same_v<E, SceneEdit::Move>) {
                if (e.index >= scenes.size() || e.to >= scenes.size()) return refuse(kScenePosition);
                Scene moved = scenes[e.index];
                scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(e.index));
                scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(e.to), moved);
                return {};
            } else if constexpr (std::is_same_v<E, SceneEdit::Remove>) {
                if (e.index >= scenes.size()) return refuse(core::messages::unknown_scene);
                scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(e.index));
                return {};
            } else if constexpr (std::is_same_v<E, SceneEdit::Cursor>) {
                auto s = scene(e.index);
                if (!s) return std::unexpected(std::move(s.error()));
                (*s)->hide_cursor = !e.visible;
                return {};
            } else {
                auto s = scene(e.index);
                if (!s) return std::unexpected(std::move(s.error()));
                (*s)->transition = e.transition;
                (*s)->transition_ms = e.milliseconds;
                (*s)->transition_sound = e.sound;
                return {};
            }
        },
        edit.value);
}

using Keys = std::vector<core::ZoomKeyframe>;

// The first key whose time is not below at (the track is ordered by time).
Keys::iterator first_from(Keys& keys, Tick at) {
    return std::lower_bound(keys.begin(), keys.end(), at,
                            [](const core::ZoomKeyframe& k, Tick t) { return k.at < t; });
}

// The track with the key placed by its time; refused when a key has that time.
std::expected<Keys, core::AppError> with_key(Keys keys, const core::ZoomKeyframe& key) {
    const auto at = first_from(keys, key.at);
    if (at != keys.end() && at->at == key.at) return refuse(kKeyTaken);
    keys.insert(at, key);
    return keys;
}

// The track without the key at exactly `at`; refused when there is none.
std::expected<Keys, core::AppError> without_key(Keys keys, Tick at) {
    const auto found = first_from(keys, at);
    if (found == keys.end() || found->at != at) return refuse(kNoKey);
    keys.erase(found);
    return keys;
}

// Installs the track through the engine's validation.
std::expected<void, core::AppError> install(core::timeline::Project& p, std::expected<Keys, core::AppError> keys) {
    if (!keys) return std::unexpected(std::move(keys.error()));
    if (auto r = p.set_zoom(std::move(*keys)); !r) return std::unexpected(history::rule_error(r.error()));
    return {};
}

}  // namespace

std::expected<json::Value, core::AppError> scene_list(const core::Manifest& manifest) {
    json::Value::Array scenes;
    for (const Scene& s : manifest.all_scenes()) {
        auto v = value_of(s);
        if (!v) return std::unexpected(std::move(v.error()));
        scenes.push_back(std::move(*v));
    }
    auto kept = value_of(manifest.trim.value_or(Trim{Tick{0}, manifest.duration}));
    if (!kept) return std::unexpected(std::move(kept.error()));
    return build::object({{"edited_duration", build::integer(manifest.edited_duration().value)},
                          {"kept_range", std::move(*kept)},
                          {"scenes", json::Value::array(std::move(scenes))}});
}

std::expected<std::vector<Scene>, core::AppError> edited_scenes(std::vector<Scene> scenes, Tick duration,
                                                                const std::vector<SceneEdit>& edits) {
    if (edits.empty() || edits.size() > kMaxEdits) return refuse(kEditCount);
    for (const SceneEdit& edit : edits) {
        if (auto r = apply(scenes, duration, edit); !r) return std::unexpected(std::move(r.error()));
    }
    if (scenes.empty()) return refuse(kNoSceneLeft);
    return scenes;
}

ToolOutcome get_project(const OrvoServer& server, const Empty&) {
    auto loaded = load_project(server.project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    auto text = history::snapshot_of(loaded->manifest);
    if (!text) return std::unexpected(std::move(text.error()));
    auto manifest = json::parse(*text);
    if (!manifest) return std::unexpected(core::app_error(core::Error::manifest(std::move(manifest.error()))));
    return build::object({{"manifest", std::move(*manifest)},
                          {"output", build::text(server.out)},
                          {"ticks_per_second", build::integer(Tick::TICKS_PER_SECOND)}});
}

ToolOutcome list_scenes(const OrvoServer& server, const Empty&) {
    return OrvoServer::read(server.project,
                            [](const core::timeline::Project& p) -> ToolOutcome { return scene_list(p.manifest); });
}

ToolOutcome list_clicks(const OrvoServer& server, const mcp::timeline::Clicks& page) {
    return OrvoServer::read(server.project, [&page](const core::timeline::Project& p) -> ToolOutcome {
        const std::uint64_t limit = page.limit.value_or(kDefaultClickPage);
        const Tick start = page.start.value_or(Tick{0});
        const Tick duration = p.manifest.duration;
        if (limit == 0 || limit > kMaxClickPage || start < Tick{0} || duration < start) return refuse(kClickPage);
        json::Value::Array clicks;
        json::Value next_start;
        for (const core::timeline::ClickAt click : p.clicks_in(start, duration + Tick{1})) {
            if (clicks.size() == limit) {
                next_start = build::integer(click.at.value);
                break;
            }
            auto position = value_of(click.position);
            if (!position) return std::unexpected(std::move(position.error()));
            auto button = value_of(click.button);
            if (!button) return std::unexpected(std::move(button.error()));
            clicks.push_back(build::object({{"at", build::integer(click.at.value)},
                                            {"button", std::move(*button)},
                                            {"position", std::move(*position)}}));
        }
        return build::object({{"clicks", json::Value::array(std::move(clicks))}, {"next_start", std::move(next_start)}});
    });
}

ToolOutcome edit_scenes(const OrvoServer& server, const mcp::timeline::SceneEdits& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        auto scenes = edited_scenes(p.manifest.all_scenes(), p.manifest.duration, request.edits);
        if (!scenes) return std::unexpected(std::move(scenes.error()));
        if (auto r = p.set_timeline(p.manifest.trim, {}, {}, std::move(*scenes)); !r) {
            return std::unexpected(history::rule_error(r.error()));
        }
        return scene_list(p.manifest);
    });
}

ToolOutcome set_trim(const OrvoServer& server, const core::Trim& trim) {
    return server.edit([&trim](core::timeline::Project& p) -> ToolOutcome {
        if (auto r = p.set_trim(trim.start, trim.end); !r) return std::unexpected(history::rule_error(r.error()));
        auto kept = value_of(trim);
        if (!kept) return std::unexpected(std::move(kept.error()));
        return build::object({{"kept_range", std::move(*kept)}});
    });
}

ToolOutcome auto_zoom(const OrvoServer& server, const AutoZoom& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        // Without activity to follow nothing is planned, whatever the settings.
        if (!p.has_zoom_input) return refuse(kNoZoomInput);
        const core::AutoZoomSettings settings =
            request.settings.value_or(p.manifest.auto_zoom.value_or(core::AutoZoomSettings{}));
        if (auto r = p.rebuild_auto_zoom(settings); !r) return std::unexpected(history::rule_error(r.error()));
        return answer("zoom", p.manifest.zoom);
    });
}

ToolOutcome add_zoom_keyframe(const OrvoServer& server, const AddKey& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        if (auto r = install(p, with_key(p.manifest.zoom, request.keyframe)); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return answer("keyframe", request.keyframe);
    });
}

ToolOutcome update_zoom_keyframe(const OrvoServer& server, const UpdateKey& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        auto rest = without_key(p.manifest.zoom, request.at);
        if (!rest) return std::unexpected(std::move(rest.error()));
        if (auto r = install(p, with_key(std::move(*rest), request.keyframe)); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return answer("keyframe", request.keyframe);
    });
}

ToolOutcome remove_zoom_keyframe(const OrvoServer& server, const RemoveKey& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        if (auto r = install(p, without_key(p.manifest.zoom, request.at)); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return build::object({{"removed_at", build::integer(request.at.value)}});
    });
}

ToolOutcome undo_edit(const OrvoServer& server, const Empty&) {
    return server.restore_edit(history::Direction::backward);
}

ToolOutcome redo_edit(const OrvoServer& server, const Empty&) {
    return server.restore_edit(history::Direction::forward);
}

}  // namespace orvo::mcp::server::timeline
