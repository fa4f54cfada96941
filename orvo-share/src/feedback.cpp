#include "orvo_share/feedback.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_share/page.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace orvo::share {

namespace json = core::json;

ORVO_JSON_DEFINE(Entry, json::record<Entry>("Entry",
    json::required("at", &Entry::at),
    json::required("name", &Entry::name),
    json::required("text", &Entry::text),
    json::required("reaction", &Entry::reaction),
    json::omittable("video_url", &Entry::video_url)))

namespace {

constexpr std::array<std::string_view, 5> kReactions{"\U0001F44D", "\u2764\uFE0F", "\U0001F389", "\U0001F440", "\u2753"};
constexpr std::size_t kMaxNameScalars = 60;
constexpr std::size_t kMaxTextScalars = 1000;

std::string valid_utf8(std::string_view text) { return core::utf8::lossy(text); }

Error feedback_io(std::error_code ec) { return Error{Error::Io{ec}}; }

// Opens name in the folder without following a link and without waiting on a pipe; a link,
// a folder or anything but a regular file there is refused.
std::expected<core::UniqueFd, Error> open_storage_file(const core::DirHandle& dir, const std::string& name, int flags) {
    auto fd = dir.open_beneath(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (!fd) {
        if (fd.error() == std::errc::too_many_symbolic_link_levels || fd.error() == std::errc::is_a_directory) {
            return std::unexpected(Error{Fault::InvalidStorage});
        }
        return std::unexpected(feedback_io(fd.error()));
    }
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(feedback_io({errno, std::system_category()}));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error{Fault::InvalidStorage});
    return std::move(*fd);
}

// The name may be missing; anything but a regular file there is refused.
std::expected<void, Error> check_storage_name(const core::DirHandle& dir, const std::string& name) {
    struct stat st{};
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(feedback_io({errno, std::system_category()}));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error{Fault::InvalidStorage});
    return {};
}

}  // namespace

namespace {
std::string beside_name(std::string_view folder_name, std::string_view suffix) {
    std::string name(1, '.');
    return name.append(valid_utf8(folder_name)).append(suffix);
}
}  // namespace

std::string feedback_file_name(std::string_view folder_name) { return beside_name(folder_name, ".feedback.json"); }
std::string feedback_lock_name(std::string_view folder_name) { return beside_name(folder_name, ".feedback.lock"); }

bool Entry::valid(std::int64_t duration) const {
    if (at < 0 || at > duration) return false;
    if (!core::utf8::is_valid(name) || core::utf8::count_scalars(name) > kMaxNameScalars || !core::utf8::is_printable(name)) {
        return false;
    }
    if (!core::utf8::is_valid(text)) return false;
    if (core::utf8::trim_white_space(text).empty() && !video_url) return false;
    if (video_url && (reaction || !valid_web_url(*video_url))) return false;
    if (core::utf8::count_scalars(text) > kMaxTextScalars || !core::utf8::is_printable(text, "\n")) return false;
    if (reaction) {
        bool known = false;
        for (auto r : kReactions) known = known || text == r;
        if (!known) return false;
    }
    return true;
}

std::expected<std::unique_ptr<Feedback>, Error> Feedback::open(const std::filesystem::path& review, std::int64_t duration) {
    const auto parent_path = review.parent_path();
    if (!review.has_parent_path() || parent_path == review || review.filename().empty()) {
        return std::unexpected(Error{Fault::MissingParent});
    }
    const std::string folder = review.filename().string();
    const std::string file_name = feedback_file_name(folder);
    const std::string lock_name = feedback_lock_name(folder);
    // The folder or file that a failed call was about, beside its error.
    const auto named = [](Error e, std::string context) {
        if (e.needs_name()) e.context.push_back(std::move(context));
        return std::unexpected(std::move(e));
    };
    const std::string file_path = (parent_path / file_name).string();
    const std::string lock_path = (parent_path / lock_name).string();
    auto parent = core::DirHandle::open(parent_path.c_str());
    if (!parent) return named(feedback_io(parent.error()), "Cannot open folder " + parent_path.string());
    if (auto ok = check_storage_name(*parent, file_name); !ok) return named(ok.error(), "Cannot read " + file_path);
    if (auto ok = check_storage_name(*parent, lock_name); !ok) return named(ok.error(), "Cannot open " + lock_path);

    auto lock = open_storage_file(*parent, lock_name, O_RDWR | O_CREAT);
    if (!lock) return named(lock.error(), "Cannot open " + lock_path);
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(Error{Fault::SessionOpen});

    std::unique_ptr<Feedback> store(new Feedback(std::move(*parent), file_name, std::move(*lock)));
    store->remove_cut_save();
    auto file = open_storage_file(store->parent_, file_name, O_RDONLY);
    if (!file) {
        if (const auto* e = std::get_if<Error::Io>(&file.error().value); e && e->source == std::errc::no_such_file_or_directory) {
            return store;
        }
        return named(file.error(), "Cannot read " + file_path);
    }
    struct stat st{};
    if (::fstat(file->get(), &st) != 0) return named(feedback_io({errno, std::system_category()}), "Cannot read " + file_path);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFeedbackFile) return named(Error{Fault::FeedbackTooLarge}, "Cannot read " + file_path);
    std::string text;
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t n = ::read(file->get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return named(feedback_io({errno, std::system_category()}), "Cannot read " + file_path);
        if (n == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
        if (text.size() > kMaxFeedbackFile) return named(Error{Fault::FeedbackTooLarge}, "Cannot read " + file_path);
    }
    auto entries = json::from_text<std::vector<Entry>>(text);
    if (!entries) return named(Error{entries.error()}, "Cannot read " + file_path);
    if (entries->size() > kMaxEntries) return named(Error{Fault::InvalidFeedback}, "Cannot read " + file_path);
    for (const auto& e : *entries) {
        if (!e.valid(duration)) return named(Error{Fault::InvalidFeedback}, "Cannot read " + file_path);
    }
    store->entries_ = std::move(*entries);
    return store;
}

std::expected<std::string, core::JsonError> Feedback::list_json() {
    std::lock_guard lock(mutex_);
    return json::to_text(entries_);
}

Feedback::Added Feedback::add(Entry entry, const std::atomic<bool>& stop) {
    std::lock_guard lock(mutex_);
    if (stop.load()) return Added::stopping;
    if (entries_.size() >= kMaxEntries) return Added::full;
    entries_.push_back(std::move(entry));
    const auto text = json::to_text(entries_);
    if (!text || !save(*text)) {
        entries_.pop_back();
        return Added::failed;
    }
    return Added::stored;
}

namespace {
constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::size_t kTemporaryLength = 10;  // ".tmp" and six random letters or digits
}  // namespace

bool Feedback::note_temporary(std::string_view name) {
    if (!name.empty() && ::pwrite(lock_.get(), name.data(), name.size(), 0) != static_cast<ssize_t>(name.size())) return false;
    return ::ftruncate(lock_.get(), static_cast<off_t>(name.size())) == 0;
}

void Feedback::remove_cut_save() {
    std::array<char, kTemporaryLength + 1> noted{};
    const ssize_t n = ::pread(lock_.get(), noted.data(), noted.size(), 0);
    const std::string_view name(noted.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    const bool ours = name.size() == kTemporaryLength && name.starts_with(kTemporaryPrefix) &&
                      std::all_of(name.begin() + kTemporaryPrefix.size(), name.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                      });
    struct stat st{};
    const std::string path(name);
    if (ours && ::fstatat(parent_.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        ::unlinkat(parent_.fd(), path.c_str(), 0);
    }
    if (n > 0) note_temporary({});
}

bool Feedback::save(std::string_view text) {
    for (;;) {
        const std::string temp = std::string(kTemporaryPrefix) + core::random_name_part();
        // The name goes into the lock file before the file exists, so that whatever moment
        // the process ends at, the next session knows which file to remove.
        if (!note_temporary(temp)) return false;
        const int fd = ::openat(parent_.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;  // someone else's name: a new one
        if (fd < 0) {
            note_temporary({});
            return false;
        }
        core::UniqueFd file(fd);
        const bool written = core::write_all(file.get(), text) && ::fsync(file.get()) == 0 && ::close(file.release()) == 0 &&
                             core::publish_file(parent_.fd(), temp, name_, true);
        if (!written) ::unlinkat(parent_.fd(), temp.c_str(), 0);
        note_temporary({});
        return written;
    }
}

}  // namespace orvo::share
