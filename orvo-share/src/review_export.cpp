#include "orvo_share/review_export.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_share/viewer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::share {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTitleScalars = 256;
constexpr Text kStepWord{"Крок", "Step"};

std::unexpected<Error> io_error(int code) {
    return std::unexpected(Error{Error::Io{std::error_code(code, std::generic_category())}});
}

std::string first_scalars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) core::utf8::next_scalar(text, at);
    return std::string(text.substr(0, at));
}

bool is_review_name(std::string_view name) {
    constexpr std::string_view kExtension = ".orvoview";
    if (name.size() <= kExtension.size()) return false;  // ".orvoview" alone has no extension
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// Writes a new file in the folder and syncs it.
std::expected<void, Error> write_synced(const fs::path& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return io_error(errno);
    const core::UniqueFd file(fd);
    while (!data.empty()) {
        const ssize_t n = ::write(file.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error(errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(file.get()) != 0) return io_error(errno);
    return {};
}

std::expected<void, Error> sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    const core::UniqueFd file(fd);
    if (::fsync(file.get()) != 0) return io_error(errno);
    return {};
}

std::expected<bool, Error> entry_exists(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return io_error(errno);
}

template <class T>
std::expected<void, Error> passed(const std::expected<T, encode::Error>& r) {
    if (!r) return std::unexpected(Error{r.error()});
    return {};
}

}  // namespace

Page review_page(const core::Manifest& manifest, std::string_view title, Language language, const Options& review) {
    const bool english = language == Language::English;
    Page page;
    page.version = 1;
    page.lang = english ? "en" : "uk";
    page.title = first_scalars(title, kMaxTitleScalars);
    page.duration = std::max<std::int64_t>(1, manifest.edited_duration().to_rational_round(1, 1000));
    if (!manifest.hide_captions) {
        manifest.visit_edited_captions([&](std::string_view text, std::int64_t start, std::int64_t end) {
            page.cues.push_back(Cue{start, end, std::string(text)});
        });
    }
    const std::string_view word = english ? kStepWord.en : kStepWord.uk;
    std::uint64_t number = 0;
    for (const auto& entry : manifest.guide_order()) {
        page.chapters.push_back(
            Chapter{entry.output.to_units_floor(1000), manifest.steps[entry.index].display_title(++number, word)});
    }
    page.resources = review.resources;
    page.feedback = review.feedback;
    return page;
}

std::expected<std::string, Error> review_data(const Page& page, std::size_t limit) {
    auto text = page_json(page);
    if (!text) return std::unexpected(Error{text.error()});
    if (text->size() > limit) return std::unexpected(Error{Fault::PageTooLarge});
    return std::move(*text);
}

namespace {

std::expected<encode::RenderedExport, Error> export_into(std::shared_ptr<const core::timeline::Project> project,
                                                         core::UniqueFd screen, const fs::path& destination,
                                                         std::string_view title, Language language,
                                                         const encode::ExportOptions& video, const Options& review,
                                                         const Job& job, const CompletionStep& complete,
                                                         std::size_t page_limit) {
    if (review.resources.size() > kMaxResources) return std::unexpected(Error{Fault::TooManyResources});
    for (const auto& r : review.resources) {
        if (auto ok = r.validate(); !ok) return std::unexpected(ok.error());
    }

    if (destination.empty()) return std::unexpected(Error{Fault::EmptyPath});
    std::string text = fs::absolute(destination).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path target(text);
    if (!is_review_name(target.filename().string())) return std::unexpected(Error{Fault::NewFolder});
    const auto there = entry_exists(target);
    if (!there) return std::unexpected(there.error());
    if (*there) return std::unexpected(Error{Fault::NewFolder});

    auto scratch = encode::ScratchFolder::create(target.parent_path(), "review", target.filename().string());
    if (!scratch) return std::unexpected(Error{scratch.error()});

    const auto data = review_data(review_page(project->manifest, title, language, review), page_limit);
    if (!data) return std::unexpected(data.error());

    auto copy = std::make_shared<core::timeline::Project>(project->clone());
    if (auto ok = copy->set_captions({}, true); !ok) return std::unexpected(Error{ok.error()});

    const auto progress = [&job](float fraction) -> std::expected<void, encode::Error> {
        if (job.cancel.load()) return std::unexpected(encode::Error{kExportCanceled});
        const float percent = std::clamp(std::floor(fraction * 100.0f), 0.0f, 99.0f);
        job.progress.store(static_cast<std::uint8_t>(percent));
        return {};
    };
    const fs::path movie = *scratch / "video.mp4";
    auto rendered = encode::render_project(std::move(copy), std::move(screen), movie, video, progress);
    if (!rendered) return std::unexpected(Error{rendered.error()});

    if (auto ok = sync_file(movie); !ok) return std::unexpected(ok.error());
    if (auto ok = write_synced(*scratch / "review.json", *data); !ok) return std::unexpected(ok.error());
    if (auto ok = write_synced(*scratch / "index.html", html(*data)); !ok) return std::unexpected(ok.error());
    if (auto ok = passed(encode::sync_folder(scratch->path())); !ok) return std::unexpected(ok.error());

    if (auto ok = complete(); !ok) return std::unexpected(ok.error());

    // The scratch folder is private while it is filled; the published review is a folder like
    // any other the user makes, readable by whoever the umask lets read it.
    const auto mode = core::new_folder_mode(scratch->path().c_str());
    if (!mode) return io_error(mode.error().value());
    if (::chmod(scratch->path().c_str(), *mode) != 0) return io_error(errno);

    const auto appeared = entry_exists(target);
    if (!appeared) return std::unexpected(appeared.error());
    if (*appeared) return std::unexpected(Error{Fault::DestinationExists});
    if (::renameat2(AT_FDCWD, scratch->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        return io_error(errno);
    }
    if (auto ok = passed(encode::sync_folder(target.parent_path())); !ok) return std::unexpected(ok.error());
    return std::move(*rendered);
}

}  // namespace

std::expected<encode::RenderedExport, Error> export_review(std::shared_ptr<const core::timeline::Project> project,
                                                           core::UniqueFd screen, const fs::path& destination,
                                                           std::string_view title, Language language,
                                                           const encode::ExportOptions& video, const Options& review,
                                                           const Job& job, const CompletionStep& complete,
                                                           std::size_t page_limit) {
    auto done = export_into(std::move(project), std::move(screen), destination, title, language, video, review, job,
                            complete, page_limit);
    // A failed system call names the review folder it was making.
    if (!done && done.error().needs_name()) {
        return std::unexpected(Error(done.error()).with_context("Cannot create review folder " + destination.string()));
    }
    return done;
}

}  // namespace orvo::share
