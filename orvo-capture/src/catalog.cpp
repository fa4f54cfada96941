#include "orvo_capture/catalog.hpp"

#include "dialog_sources.hpp"
#include "texts.hpp"

#include "orvo_capture/capture_backend.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvo::capture {

namespace {

std::uint32_t points(double side) {
    if (!(side > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(side, 4294967295.0));
}

std::string window_name(const std::string& application, const std::string& title, std::uint32_t number) {
    if (!application.empty() && !title.empty()) return fmt::format("{} \u2014 {}", application, title);
    if (!application.empty()) return application;
    if (!title.empty()) return title;
    return fmt::format(fmt::runtime(texts::window.get()), number);
}

}  // namespace

SourceCatalog SourceCatalog::from_snapshot(Snapshot snapshot) {
    SourceCatalog c;
    c.snapshot_ = std::move(snapshot);
    const Snapshot& s = c.snapshot_;

    std::vector<const SnapshotDisplay*> displays;
    for (const SnapshotDisplay& d : s.displays) displays.push_back(&d);
    std::stable_sort(displays.begin(), displays.end(), [&](const SnapshotDisplay* a, const SnapshotDisplay* b) {
        return std::pair{a->id != s.main_display, a->id} < std::pair{b->id != s.main_display, b->id};
    });
    for (const SnapshotDisplay* d : displays) {
        const std::uint32_t w = points(d->frame.width), h = points(d->frame.height);
        if (w < 2 || h < 2) continue;
        Source src;
        src.number = c.sources_.size() + 1;
        const Text& form = d->id == s.main_display ? texts::main_display : texts::display;
        src.name = fmt::format(fmt::runtime(form.get()), *src.number);
        src.key = d->uuid.empty() ? SourceKey::display_id(d->id) : SourceKey::display_uuid(d->uuid);
        src.target = {CaptureTarget::Display{d->id}};
        src.width = w;
        src.height = h;
        c.sources_.push_back(std::move(src));
    }

    for (const SnapshotWindow& win : s.windows) {
        if (!win.on_screen || win.layer != 0 || win.frame.width < 2 || win.frame.height < 2) continue;
        const SnapshotApplication* app = win.pid ? s.application(*win.pid) : nullptr;
        Source src;
        src.name = window_name(app ? app->name : std::string(), win.title, win.number);
        src.key = SourceKey::window(WindowKey{win.number, app ? std::optional(app->pid) : std::nullopt,
                                              app ? app->bundle : std::string()});
        src.target = {CaptureTarget::Window{win.number}};
        src.width = points(win.frame.width);
        src.height = points(win.frame.height);
        c.sources_.push_back(std::move(src));
    }
    return c;
}

SourceCatalog SourceCatalog::chosen_in_dialog() {
    SourceCatalog c;
    c.sources_ = dialog_sources::sources();
    c.in_dialog_ = true;
    return c;
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> SourceCatalog::capture_size(
    const CaptureTarget& target, core::CaptureQuality quality) const {
    if (in_dialog_) {
        auto size = dialog_sources::size_of(sources_, target);
        if (!size) return std::unexpected(std::move(size.error()));
        return capture_pixel_size(size->first, size->second, 1.0f, quality);
    }
    auto resolved = resolve_in(target, snapshot_, Exclusions{});
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return capture_pixel_size(resolved->frame.width, resolved->frame.height, resolved->filter.point_pixel_scale,
                              quality);
}

std::optional<std::int32_t> SourceCatalog::window_owner(std::uint32_t window) const {
    const SnapshotWindow* w = snapshot_.window(window);
    if (w == nullptr || !w->pid || snapshot_.application(*w->pid) == nullptr) return std::nullopt;
    return w->pid;
}

std::expected<StillImage, Error> SourceCatalog::thumbnail(std::size_t index, bool hide_own_windows) const {
    if (index >= sources_.size()) return std::unexpected(Error(Fault::UnknownSource));
    const Source& src = sources_[index];
    const bool window = std::holds_alternative<CaptureTarget::Window>(src.target.value);
    if (in_dialog_) return dialog_sources::still(src.target, window ? 352 : 640);
    auto resolved = resolve_in(src.target, snapshot_, Exclusions{}.hiding_own_windows(hide_own_windows));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return capture_still(*resolved, window ? 352 : 640);
}

std::expected<std::vector<Source>, Error> available_sources() {
    auto catalog = SourceCatalog::load();
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    return catalog->sources();
}

std::expected<StillImage, Error> preview(const CaptureTarget& target, bool hide_own_windows) {
    if (backend::on_portal()) return dialog_sources::still(target, 640);
    auto snapshot = take_snapshot();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    auto resolved = resolve_in(target, *snapshot, Exclusions{}.hiding_own_windows(hide_own_windows));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return capture_still(*resolved, 640);
}

std::expected<SourceCatalog, Error> SourceCatalog::load() {
    const auto b = backend::current();
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b == backend::Backend::portal) return chosen_in_dialog();
    auto snapshot = take_snapshot();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return from_snapshot(std::move(*snapshot));
}

std::expected<ResolvedTarget, Error> for_recording(const CaptureTarget& target, const Exclusions& exclusions) {
    auto snapshot = take_snapshot();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return resolve_in(target, *snapshot, exclusions);
}

}  // namespace orvo::capture
