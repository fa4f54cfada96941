// Drafts of unsaved edits: the record, its slot in the Recovery folder, the
// writer thread, discovery at start and recovery into a copy of a project.

#include "orvo_ui/shell/recovery.hpp"

#include "orvo_ui/toolkit/app.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/own_folder.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_platform/app_storage.hpp"
#include "orvo_platform/thread_name.hpp"

#include "texts.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::ui::shell::recovery {

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr double kWriteInterval = 1.0;

AppError plain(std::string_view message) { return AppError{std::string(message), {}}; }
AppError os_error(int error) { return core::app_error(std::error_code(error, std::generic_category())); }
AppError fs_error(const std::filesystem::path& path, int error) {
    AppError e = os_error(error);
    e.message = fmt::format("{}: {}", core::utf8::lossy(path.string()), e.message);
    return e;
}

// The drafts' folder, made for the user alone. One made by an earlier version with the
// umask's mode (readable by others, writable by none of them) is ours still and is closed
// to others; any other shape is not ours.
std::expected<core::UniqueFd, core::Distrusted> open_drafts_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) (void)::fchmod(fd.get(), S_IRWXU);
    }
    return core::open_private_folder(AT_FDCWD, folder.c_str());
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- The record ----------------------------------------------------------------

std::expected<std::string, AppError> draft_text(const Draft& draft) {
    auto manifest = draft.manifest.to_json(core::json::Layout::Compact);
    if (!manifest) return std::unexpected(plain(manifest.error().message));
    core::json::Writer w;
    w.begin_object();
    w.key("folder");
    w.string(draft.folder.native());
    w.key("base");
    w.begin_array();
    for (const std::uint8_t b : draft.base) w.u64(b);
    w.end_array();
    w.key("manifest");
    w.raw_number("0");  // a placeholder, replaced by the manifest's own text
    w.end_object();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(plain(text.error().message));
    // The placeholder is the last value of the object: "0}".
    std::string out(std::string_view(*text).substr(0, text->size() - 2));
    out += *manifest;
    out += '}';
    return out;
}

std::expected<Draft, AppError> parse_draft(std::string_view text) {
    auto value = core::json::parse(text, {.reject_duplicate_keys = true});
    if (!value) return std::unexpected(plain(value.error().message));
    if (!value->is_object()) return std::unexpected(plain("invalid type: expected a draft object"));
    const core::json::Value* folder = value->find("folder");
    const core::json::Value* base = value->find("base");
    const core::json::Value* manifest = value->find("manifest");
    for (const auto& [v, key] : {std::pair{folder, "folder"}, std::pair{base, "base"}, std::pair{manifest, "manifest"}}) {
        if (!v) return std::unexpected(plain(fmt::format("missing field `{}`", key)));
    }
    Draft d;
    if (!folder->is_string()) return std::unexpected(plain("invalid type for `folder`: expected a string"));
    d.folder = folder->as_string();
    if (!base->is_array() || base->items().size() != d.base.size())
        return std::unexpected(plain("invalid value for `base`: expected an array of 32 bytes"));
    for (std::size_t i = 0; i < d.base.size(); ++i) {
        const core::json::Value& b = base->items()[i];
        const std::string_view digits = b.is_number() ? b.number_text() : std::string_view{};
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || n > 255)
            return std::unexpected(plain("invalid value for `base`: expected an array of 32 bytes"));
        d.base[i] = std::uint8_t(n);
    }
    if (!manifest->is_object()) return std::unexpected(plain("invalid type for `manifest`: expected an object"));
    auto parsed = core::Manifest::parse(text.substr(manifest->offset(), manifest->end_offset() + 1 - manifest->offset()));
    if (!parsed) return std::unexpected(core::app_error(parsed.error()));
    d.manifest = std::move(*parsed);
    return d;
}

std::expected<std::filesystem::path, AppError> directory() {
    const auto storage = platform::storage_folder("OrvoPlenk");
    if (!storage) return std::unexpected(plain(texts::missing_settings_directory));
    return *storage / "Recovery";
}

// ---- Slots ------------------------------------------------------------------

std::expected<Slot, AppError> Slot::create(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(fs_error(folder, ec.value()));
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::unexpected(fs_error(folder, errno));
    auto opened = open_drafts_folder(folder);
    if (!opened) return std::unexpected(plain(core::left_alone_note(core::utf8::lossy(folder.string()), opened.error())));
    core::UniqueFd dir = std::move(*opened);
    auto made = core::create_new_file(dir.get(), "edit-", ".lock", 0600);
    if (!made) return std::unexpected(fs_error(folder, made.error().value()));
    auto [fd, name] = std::move(*made);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(fs_error(folder / name, errno));
    }
    std::filesystem::path draft = folder / name;
    draft.replace_extension("draft");
    return Slot(std::move(draft), std::move(fd));
}

std::filesystem::path Slot::lock_path() const {
    std::filesystem::path p = draft_;
    p.replace_extension("lock");
    return p;
}

std::expected<Draft, AppError> Slot::read() const {
    // Never through a link, and never waiting on a pipe.
    core::UniqueFd fd(::open(draft_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(fs_error(draft_, errno));
    if (auto bad = core::check_own_file(fd.get(), core::utf8::lossy(draft_.filename().string())))
        return std::unexpected(plain(core::left_alone_note(core::utf8::lossy(draft_.string()), *bad, false)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(fs_error(draft_, errno));
    if (std::uint64_t(st.st_size) > kMaxDraftBytes) return std::unexpected(plain(texts::oversized_draft));
    std::string text;
    text.reserve(std::size_t(st.st_size));
    char buffer[kReadBuffer];
    while (text.size() < kMaxDraftBytes) {
        const std::size_t want = std::min<std::size_t>(sizeof buffer, kMaxDraftBytes - text.size());
        const ssize_t n = ::read(fd.get(), buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fs_error(draft_, errno));
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    // A file that grew past the limit while it was read.
    if (text.size() == kMaxDraftBytes) {
        char extra;
        if (::read(fd.get(), &extra, 1) == 1) return std::unexpected(plain(texts::oversized_draft));
    }
    return parse_draft(text);
}

Result Slot::remove() const {
    struct stat st {};
    if (::stat(draft_.c_str(), &st) == 0 && ::unlink(draft_.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(fs_error(draft_, errno));
    const std::filesystem::path lock = lock_path();
    if (::unlink(lock.c_str()) != 0) return std::unexpected(fs_error(lock, errno));
    return {};
}

// ---- The writer -------------------------------------------------------------

struct Recovery::Writer {
    struct State {
        std::atomic<bool> done{false};
        bool panicked = false;
        std::optional<AppError> error;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread thread;
};

namespace {

Result write_draft(const Draft& draft, const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || !path.has_filename()) return std::unexpected(plain(texts::draft_directory));
    auto text = draft_text(draft);
    if (!text) return std::unexpected(std::move(text.error()));
    core::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(fs_error(parent, errno));
    if (auto w = core::write_file_atomically(dir.get(), path.filename().native(), *text, 0600); !w)
        return std::unexpected(fs_error(path, w.error().value()));
    return {};
}

}  // namespace

Recovery::Recovery(Clock clock) : clock_(clock ? std::move(clock) : Clock(steady_seconds)) {}
Recovery::Recovery(Recovery&&) noexcept = default;
Recovery& Recovery::operator=(Recovery&& other) noexcept {
    if (this != &other) {
        (void)join();
        written_revision = std::move(other.written_revision);
        offers = std::move(other.offers);
        live = std::move(other.live);
        next_write = std::move(other.next_write);
        folder = std::move(other.folder);
        writes_started = other.writes_started;
        writer_ = std::move(other.writer_);
        clock_ = std::move(other.clock_);
    }
    return *this;
}
Recovery::~Recovery() { (void)join(); }

bool Recovery::writer_running() const { return writer_ && !writer_->state->done.load(std::memory_order_acquire); }

Result Recovery::join() {
    if (!writer_) return {};
    std::unique_ptr<Writer> w = std::move(writer_);
    if (w->thread.joinable()) w->thread.join();
    if (w->state->panicked) return std::unexpected(plain(texts::draft_worker_stopped));
    if (w->state->error) {
        written_revision.reset();
        return std::unexpected(std::move(*w->state->error));
    }
    return {};
}

Result Recovery::detach(bool remove) {
    if (auto r = join(); !r) return r;
    if (remove && live) {
        if (auto r = live->remove(); !r) return r;
    }
    live.reset();
    written_revision.reset();
    next_write.reset();
    return {};
}

Result Recovery::tick(tk::Context* ctx, const std::filesystem::path& project_folder, const Session& clip) {
    // 1. A write in progress is looked at again later.
    if (writer_running()) {
        if (ctx) ctx->request_repaint_after(kWriteInterval);
        return {};
    }
    // 2.
    if (auto r = join(); !r) return r;
    if (!clip.unsaved) {
        // 4. Back at the saved state: the draft goes.
        if (live) {
            if (auto r = live->remove(); !r) return r;
        }
        live.reset();
        written_revision.reset();
        next_write.reset();
        return {};
    }
    // 3.
    if (written_revision == clip.revision) return {};
    const double now = clock_();
    if (next_write && now < *next_write) {
        if (ctx) ctx->request_repaint_after(*next_write - now);
        return {};
    }
    next_write = now + kWriteInterval;
    if (!live) {
        std::filesystem::path where;
        if (folder) {
            where = *folder;
        } else {
            auto d = directory();
            if (!d) return std::unexpected(std::move(d.error()));
            where = std::move(*d);
        }
        auto slot = Slot::create(where);
        if (!slot) return std::unexpected(std::move(slot.error()));
        live.emplace(std::move(*slot));
    }
    if (!clip.base || !clip.manifest) return std::unexpected(plain(texts::missing_base_revision));
    auto writer = std::make_unique<Writer>();
    Draft draft{project_folder, *clip.base, *clip.manifest};
    try {
        writer->thread = std::thread([state = writer->state, draft = std::move(draft), path = live->draft_path()] {
            orvo::platform::set_current_thread_name("orvo-draft");
            try {
                if (auto r = write_draft(draft, path); !r) state->error = std::move(r.error());
            } catch (...) {
                state->panicked = true;
            }
            state->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    writer_ = std::move(writer);
    ++writes_started;
    written_revision = clip.revision;
    if (ctx) ctx->request_repaint_after(kWriteInterval);
    return {};
}

// ---- Discovery --------------------------------------------------------------

Result Recovery::discover() {
    auto d = directory();
    if (!d) return std::unexpected(std::move(d.error()));
    return discover_in(*d);
}

Result Recovery::discover_in(const std::filesystem::path& where) {
    struct stat st {};
    if (::lstat(where.c_str(), &st) != 0) return {};
    auto folder_fd = open_drafts_folder(where);
    if (!folder_fd)
        return std::unexpected(plain(fmt::format("{}: {}", texts::draft_failed.get(),
                                                 core::left_alone_note(core::utf8::lossy(where.string()), folder_fd.error()))));
    std::vector<std::string> failures;
    std::error_code ec;
    std::filesystem::directory_iterator it(where, ec);
    if (ec) return std::unexpected(fs_error(where, ec.value()));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(fs_error(where, ec.value()));
        const std::filesystem::path draft = it->path();
        if (draft.extension() != ".draft") continue;
        std::filesystem::path lock_path = draft;
        lock_path.replace_extension("lock");
        // Both files must be ours before either is opened for use or ever removed; a draft
        // gone since the listing is passed over.
        if (auto bad = core::check_own_entry(folder_fd->get(), draft.filename().c_str())) {
            if (bad->why == core::Distrust::unreadable && bad->error == ENOENT) continue;
            failures.push_back(core::left_alone_note(core::utf8::lossy(draft.string()), *bad, false));
            continue;
        }
        if (auto bad = core::check_own_entry(folder_fd->get(), lock_path.filename().c_str());
            bad && !(bad->why == core::Distrust::unreadable && bad->error == ENOENT)) {
            failures.push_back(core::left_alone_note(core::utf8::lossy(lock_path.string()), *bad, false));
            continue;
        }
        auto opened_lock = core::open_own_file(folder_fd->get(), lock_path.filename().native(), O_RDWR);
        if (!opened_lock) {
            failures.push_back(fs_error(lock_path, opened_lock.error().value()).text());
            continue;
        }
        core::UniqueFd lock = std::move(*opened_lock);
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            // A running editor owns it.
            if (errno == EWOULDBLOCK) continue;
            failures.push_back(fs_error(lock_path, errno).text());
            continue;
        }
        Slot slot(draft, std::move(lock));
        auto read = slot.read();
        if (!read) {
            failures.push_back(fmt::format("{}: {}", core::utf8::lossy(draft.string()), read.error().text()));
            continue;
        }
        offers.push_back(Offer{std::move(slot), std::move(read->folder)});
    }
    if (failures.empty()) return {};
    return std::unexpected(plain(fmt::format("{}: {}", texts::draft_failed.get(), fmt::join(failures, ", "))));
}

// ---- Recovery into a copy ---------------------------------------------------

namespace {

Result copy_into(const core::timeline::Project& opened, const core::DirHandle& target, const std::string& name,
                 bool telemetry) {
    auto source = telemetry ? opened.open_telemetry() : opened.open_asset(name);
    if (!source) return std::unexpected(core::app_error(source.error()));
    // Parents inside the new folder first.
    const std::filesystem::path rel(name);
    const std::filesystem::path parent = rel.parent_path();
    if (!rel.has_filename()) return std::unexpected(plain(texts::missing_asset_parent));
    std::filesystem::path made;
    for (const auto& part : parent) {
        made /= part;
        if (::mkdirat(target.fd(), made.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    }
    core::UniqueFd out(::openat(target.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) return std::unexpected(fs_error(name, errno));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(source->get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        if (auto w = core::write_all(out.get(), std::string_view(buffer, std::size_t(n))); !w)
            return std::unexpected(core::app_error(w.error()));
    }
    if (::fsync(out.get()) != 0) return std::unexpected(os_error(errno));
    return {};
}

}  // namespace

std::expected<std::filesystem::path, AppError> recover_copy(const Draft& draft, const core::timeline::Project& opened) {
    // 1. The manifest as project.json holds it, validated again.
    auto text = core::project_json_text(draft.manifest);
    if (!text) return std::unexpected(core::app_error(text.error()));
    auto manifest = core::Manifest::parse(*text);
    if (!manifest) return std::unexpected(core::app_error(manifest.error()));
    // 2.
    if (manifest->screen != opened.manifest.screen || manifest->telemetry != opened.manifest.telemetry)
        return std::unexpected(plain(texts::source_media_changed));
    // 3.
    const std::filesystem::path parent = draft.folder.parent_path();
    if (parent.empty() || parent == draft.folder) return std::unexpected(plain(texts::missing_project_directory));
    // 4. The new folder, named after the project's stem.
    const std::string stem = core::utf8::lossy(draft.folder.stem().native());
    core::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) return std::unexpected(fs_error(parent, errno));
    std::string name;
    for (;;) {
        name = fmt::format("{}-Recovered-{}.orvoplenk", stem, core::random_name_part());
        if (::mkdirat(parent_fd.get(), name.c_str(), 0755) == 0) break;
        if (errno != EEXIST) return std::unexpected(fs_error(parent / name, errno));
    }
    const std::filesystem::path target = parent / name;
    auto fail = [&](AppError e) -> std::expected<std::filesystem::path, AppError> {
        std::error_code ec;
        std::filesystem::remove_all(target, ec);
        return std::unexpected(std::move(e));
    };
    auto dir = core::DirHandle::open(target.c_str());
    if (!dir) return fail(fs_error(target, dir.error().value()));
    // 5. Every media name once, in byte order.
    std::set<std::string> names;
    names.insert(manifest->screen);
    for (const auto& t : manifest->audio) names.insert(t.asset);
    if (manifest->camera) names.insert(manifest->camera->asset);
    for (const auto& c : manifest->camera_clips) names.insert(c.track.asset);
    for (const auto& p : manifest->screen_parts) names.insert(p.asset);
    names.insert(manifest->telemetry);
    // 6.
    for (const std::string& media : names) {
        if (auto r = copy_into(opened, *dir, media, media == manifest->telemetry); !r) return fail(std::move(r.error()));
    }
    // 7.
    if (auto w = core::write_file_atomically(dir->fd(), "project.json", *text, 0644); !w)
        return fail(fs_error(target / "project.json", w.error().value()));
    // 8.
    if (auto loaded = core::timeline::Project::load(target.c_str()); !loaded) return fail(core::app_error(loaded.error()));
    return target;
}

}  // namespace orvo::ui::shell::recovery
