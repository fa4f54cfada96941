// What the record shortcut records, and the browser studio's fixed port.

#include "orvo_ui/settings/capture.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/unique_fd.hpp"
#include "texts.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

#include <cerrno>
#include <fcntl.h>

namespace orvo::ui {

namespace {

using capture_setup::Mode;
using capture_setup::RecordingRequest;

core::AppError text_error(const Text& text) { return core::AppError{std::string(text.get()), {}}; }

bool is_display(const capture::Source& s) {
    return std::holds_alternative<capture::CaptureTarget::Display>(s.target.value) ||
           std::holds_alternative<capture::CaptureTarget::MainDisplay>(s.target.value);
}

std::optional<std::uint32_t> display_id(const capture::Source& s) {
    if (const auto* d = std::get_if<capture::CaptureTarget::Display>(&s.target.value)) return d->id;
    if (const auto* id = std::get_if<std::uint32_t>(&s.key.value)) return *id;
    return std::nullopt;
}

RecordingRequest request_for(const RecordingOptions& options, std::string label, capture::CaptureTarget target) {
    RecordingRequest r;
    r.label = std::move(label);
    r.devices = options.devices;
    r.target = std::move(target);
    r.start_delay = std::chrono::seconds(options.start_delay);
    if (options.limit) r.limit = std::chrono::seconds(*options.limit);
    r.append = false;
    r.self_view = options.devices.camera && options.recording_self_view.value_or(true);
    return r;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::expected<ShortcutSource, core::AppError> shortcut_source(const CaptureDefaults& defaults,
                                                              std::optional<std::uint32_t> pointer) {
    const RecordingOptions& options = defaults.recording;
    if (options.mode == Mode::display && defaults.shortcut_display_under_pointer) {
        if (pointer) return ShortcutSource::under_pointer(*pointer);
        return std::unexpected(text_error(settings_texts::pointer_display_unavailable));
    }
    const capture::SourceKey* saved = nullptr;
    switch (options.mode) {
    case Mode::display: saved = options.sources.display ? &*options.sources.display : nullptr; break;
    case Mode::window: saved = options.sources.window ? &*options.sources.window : nullptr; break;
    case Mode::region: saved = options.sources.region ? &options.sources.region->display : nullptr; break;
    }
    if (saved) return ShortcutSource::saved(*saved);
    if (options.mode == Mode::display) return ShortcutSource::default_display();
    return std::unexpected(text_error(settings_texts::saved_source_unavailable));
}

std::expected<RecordingRequest, core::AppError> quick_request(const RecordingOptions& options,
                                                              const ShortcutSource& source, const SourceLister& list) {
    if (source.kind == ShortcutSource::Kind::default_display)
        return request_for(options, std::string(settings_texts::default_screen.get()),
                           capture::CaptureTarget{capture::CaptureTarget::MainDisplay{}});
    auto sources = list();
    if (!sources) return std::unexpected(capture::app_error(sources.error()));
    if (source.kind == ShortcutSource::Kind::under_pointer) {
        for (const capture::Source& s : *sources) {
            if (is_display(s) && display_id(s) == source.display) return request_for(options, s.name, s.target);
        }
        return std::unexpected(text_error(settings_texts::pointer_display_unavailable));
    }
    const auto unavailable = [] { return std::unexpected(text_error(settings_texts::saved_source_unavailable)); };
    const capture::Source* found = nullptr;
    for (const capture::Source& s : *sources) {
        if (source.key && s.key == *source.key) {
            found = &s;
            break;
        }
    }
    if (!found) return unavailable();
    switch (options.mode) {
    case Mode::display:
        if (!is_display(*found)) return unavailable();
        return request_for(options, found->name, found->target);
    case Mode::window:
        if (!std::holds_alternative<capture::CaptureTarget::Window>(found->target.value)) return unavailable();
        return request_for(options, found->name, found->target);
    case Mode::region: {
        if (!is_display(*found)) return unavailable();
        const auto id = display_id(*found);
        capture_setup::SourceChoices choices = options.sources;
        const auto bounds = choices.select(Mode::region, *found);
        if (!bounds || !id) return unavailable();
        return request_for(options, found->name,
                           capture::CaptureTarget{capture::CaptureTarget::Region{*id, bounds->x, bounds->y,
                                                                                  bounds->width, bounds->height}});
    }
    }
    return unavailable();
}

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + std::uint32_t(c - '0');
        if (value > 65535) return std::unexpected("number too large to fit in target type");
    }
    if (value == 0) return std::unexpected("number would be zero for non-zero type");
    return std::uint16_t(value);
}

std::expected<share::Session, core::AppError> browser_library_at(const std::filesystem::path& studio,
                                                                  const std::filesystem::path& settings) {
    auto held = Defaults::lock(settings);
    if (!held) return std::unexpected(std::move(held.error()));
    const std::filesystem::path folder = settings.parent_path();
    const std::filesystem::path port_file = folder / kStudioPortFile;

    std::optional<std::uint16_t> saved;
    {
        std::ifstream in(port_file, std::ios::binary);
        if (!in) {
            std::error_code ec;
            const bool exists = std::filesystem::exists(port_file, ec);
            if (ec || exists) return std::unexpected(core::app_error(ec ? ec : std::error_code(EACCES, std::generic_category())));
        } else {
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (in.bad()) return std::unexpected(core::app_error(std::error_code(EIO, std::generic_category())));
            auto port = parse_port(text);
            if (!port) return std::unexpected(core::AppError{std::move(port.error()), {}});
            saved = *port;
        }
    }

    auto session = share::Session::browser_studio_at(studio, saved.value_or(0));
    if (!session) {
        return std::unexpected(
            core::AppError{std::string(settings_texts::studio_port_busy.get()), {session.error().to_string()}});
    }
    if (saved) return std::move(*session);

    if (folder.empty()) return std::unexpected(core::AppError{std::string(settings_texts::settings_directory), {}});
    core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(core::app_error(std::error_code(errno, std::generic_category())));
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, session->address().port()).ptr;
    if (auto w = core::write_file_atomically(dir.get(), kStudioPortFile, std::string_view(digits, end - digits), 0666);
        !w)
        return std::unexpected(core::app_error(w.error()));  // the session stops as it goes
    return std::move(*session);
}

std::expected<share::Session, core::AppError> browser_library(const std::filesystem::path& studio) {
    auto settings = Defaults::file();
    if (!settings) return std::unexpected(std::move(settings.error()));
    return browser_library_at(studio, *settings);
}

}  // namespace orvo::ui
