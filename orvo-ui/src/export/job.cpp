#include "orvo_ui/export/export.hpp"

#include "../inspector/controls.hpp"
#include "texts.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_core/write_failure.hpp"
#include "orvo_encode/guide.hpp"
#include "orvo_encode/render_project.hpp"
#include "orvo_share/review_export.hpp"
#include "orvo_platform/thread_name.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace orvo::ui::export_ {
namespace {

constexpr float kBarWidth = 160;

std::string job_str(const Text& t) { return std::string(t.get()); }
std::string_view in(const Text& t, bool english) { return english ? t.en : t.uk; }

bool same_ascii_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

std::string io_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The text of a failed export, which the status line puts after the output's name: a full
// disk, a read-only disk or a folder the user may not write in is said as that cause alone;
// a movie of the project that cannot be read is named with the project.
std::string failure_text(const core::AppError& error, const Request& r) {
    if (auto disk = core::destination_failure(error, r.output)) {
        std::string causes;
        for (const std::string& cause : disk->causes) causes += (causes.empty() ? "" : ": ") + cause;
        return causes;
    }
    return error.text();
}
std::string failure_text(encode::Error error, const Request& r) {
    if (!r.folder.empty()) static_cast<void>(std::move(error).in_project(r.folder));
    return failure_text(encode::app_error(error), r);
}

// The progress of the movie exports: a cancel stops at the next report.
encode::Progress movie_progress(const Request& request) {
    return [progress = request.progress, cancel = request.cancel](float fraction) -> std::expected<void, encode::Error> {
        if (cancel->load()) return std::unexpected(encode::Error{share::kExportCanceled});
        const float percent = std::clamp(std::round(fraction * 100.0f), 0.0f, 255.0f);
        progress->store(static_cast<std::uint8_t>(percent));
        return {};
    };
}

Outcome run_review(Request& r) {
    const Language language = r.english ? Language::English : Language::Ukrainian;
    const share::Options review{r.resources, r.feedback};
    const share::Job job{*r.cancel, *r.progress};
    const share::CompletionStep complete = [&r]() -> std::expected<void, share::Error> {
        if (r.cancel->load()) return std::unexpected(share::Error{share::kExportCanceled});
        r.progress->store(100);
        return {};
    };
    auto done = share::export_review(r.project, std::move(r.screen), r.output, r.title, language, r.options, review,
                                     job, complete);
    if (!done) {
        if (!r.folder.empty()) static_cast<void>(std::move(done.error()).in_project(r.folder));
        return std::unexpected(failure_text(share::app_error(done.error()), r));
    }
    return std::string(in(texts::kPageSaved, r.english));
}

Outcome run_guide(Request& r) {
    const encode::guide::Progress progress = [&r](std::uint8_t percent) -> std::expected<void, encode::Error> {
        if (r.cancel->load()) return std::unexpected(encode::Error{share::kExportCanceled});
        r.progress->store(percent);
        return {};
    };
    auto steps = encode::guide::render_guide(*r.project, std::move(r.screen), r.output, r.title, r.english, progress);
    if (!steps) return std::unexpected(failure_text(std::move(steps.error()), r));
    return fmt::format(fmt::runtime(in(texts::kGuideSaved, r.english)), *steps, r.output.string());
}

Outcome run_movie(Request& r) {
    auto done = encode::render_project(r.project, std::move(r.screen), r.output, r.options, movie_progress(r));
    if (!done) return std::unexpected(failure_text(std::move(done.error()), r));
    return exported(r.output.string(), Language::current().file_size(done->bytes), done->width, done->height,
                    done->frames);
}

}  // namespace

std::string_view extension(Kind kind) {
    switch (kind) {
        case Kind::mp4: return "mp4";
        case Kind::gif: return "gif";
        case Kind::review: return "orvoview";
        case Kind::guide: return "html";
    }
    return "mp4";
}

Outcome run(Request request) {
    if (request.review) return run_review(request);
    if (request.guide) return run_guide(request);
    return run_movie(request);
}

Job& Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        if (worker.joinable()) {
            if (cancel) cancel->store(true);
            worker.join();
        }
        output = std::move(other.output);
        progress = std::move(other.progress);
        cancel = std::move(other.cancel);
        worker = std::move(other.worker);
        finish = std::move(other.finish);
        close_after_finish = other.close_after_finish;
        sharing = other.sharing;
        without_chooser = other.without_chooser;
    }
    return *this;
}

Job::~Job() {
    if (!worker.joinable()) return;
    if (cancel) cancel->store(true);
    worker.join();
}

std::expected<Job, std::string> spawn(Request request, std::uint8_t sharing) {
    // Frames and encoder buffers (megabytes each) get pages of their own that go back to
    // the system when freed. Without a fixed threshold the allocator raises it after the
    // first such block is freed and serves the following ones from its arenas, where an
    // export's pictures then stay behind as free but resident memory.
    static const bool mapped_blocks = ::mallopt(M_MMAP_THRESHOLD, 128 << 10) == 1;
    (void)mapped_blocks;
    Job job;
    job.output = request.output;
    job.progress = request.progress;
    job.cancel = request.cancel;
    job.finish = std::make_shared<Finish>();
    job.sharing = sharing;
    try {
        job.worker = std::thread([finish = job.finish, request = std::move(request)]() mutable {
            orvo::platform::set_current_thread_name("orvo-export");
            try {
                finish->outcome = run(std::move(request));
            } catch (...) {
                finish->outcome.reset();
            }
            finish->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()).text());
    }
    return job;
}

std::expected<bool, std::string> Export::start(bool guide, const Source& source, platform::FileDialog& dialog) {
    const Kind kind = guide ? Kind::guide : review ? Kind::review : gif ? Kind::gif : Kind::mp4;
    const std::string ext(extension(kind));
    if (!source.folder) return std::unexpected(std::string(texts::kMissingFolder));

    std::filesystem::path folder;
    if (source.export_folder) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*source.export_folder, ec)) {
            open = false;
            return std::unexpected(unavailable_folder(source.export_folder->string()));
        }
        folder = *source.export_folder;
    } else {
        folder = source.folder->parent_path();
    }

    const std::string title = core::utf8::lossy(source.folder->stem().native());
    std::string name = fmt::format("{}.{}", title, ext);
    if (kind == Kind::review) {
        for (unsigned n = 2;; ++n) {
            std::error_code ec;
            const bool there = std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
            if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
            if (!there) break;
            name = fmt::format("{} ({}).{}", title, n, ext);
        }
    }

    platform::FileDialogRequest ask;
    ask.kind = platform::FileDialogKind::save_file;
    ask.title = job_str(guide ? texts::kSaveGuide : texts::kTitle);
    ask.initial = folder / name;
    ask.filters = {{upper(ext), {"*." + ext}}};
    auto chosen = dialog.run(ask);
    const bool without_chooser = !chosen && dialog.no_chooser();
    if (!chosen && !without_chooser) return std::unexpected(chosen.error());
    if (chosen && chosen->empty()) return false;

    std::filesystem::path output = without_chooser ? *ask.initial : chosen->front();
    if (!output.has_extension()) output += "." + ext;
    if (!same_ascii_letters(output.extension().string().substr(1), ext)) {
        return std::unexpected(fmt::format(fmt::runtime(texts::kChooseFile.get()), ext));
    }

    if (source.screen_fd < 0 || !source.project) return std::unexpected(std::string(texts::kMissingRecording));
    const int copy = ::fcntl(source.screen_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(io_text(errno));

    Request request;
    request.project = std::make_shared<const core::timeline::Project>(source.project->clone());
    request.output = output;
    request.folder = *source.folder;
    request.title = title;
    request.resources = resources;
    request.feedback = allow_feedback;
    request.options = options;
    request.screen = core::UniqueFd(copy);
    request.review = kind == Kind::review;
    request.english = Language::current() == Language::English;
    request.guide = kind == Kind::guide;
    const std::uint8_t sharing = kind == Kind::review ? (share_on_network ? 1 : 0) : 2;
    auto started = spawn(std::move(request), sharing);
    if (!started) return std::unexpected(std::move(started.error()));

    last_output.reset();
    job = std::move(*started);
    job->without_chooser = without_chooser;
    open = false;
    return true;
}

void Export::progress_row(tk::Ui& ui) {
    if (!job) return;
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 8;
        inspector::controls::text(row, job_str(texts::kTitle));
        const std::uint8_t percent = job->progress->load();
        const tk::Rect bar = row.allocate({kBarWidth, 8});
        const tk::Visuals& v = row.visuals();
        ImDrawList* paint = row.painter();
        const auto color = [](tk::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); };
        paint->AddRectFilled({bar.min.x, bar.min.y}, {bar.max.x, bar.max.y}, color(v.extreme_bg_color), 4);
        const float share = std::min(1.0f, float(percent) / 100.0f);
        if (share > 0) {
            paint->AddRectFilled({bar.min.x, bar.min.y}, {bar.min.x + bar.width() * share, bar.max.y},
                                 color(v.selection.bg_fill), 4);
        }
        row.ctx().record_access({tk::id_of("export_progress_bar"), tk::AccessRole::Other, "export_progress", false,
                                 std::nullopt, std::to_string(percent), bar.min, bar.max, true});
        if (inspector::controls::text_button(row, job_str(texts::kCancel), !job->cancel->load()).clicked) {
            job->cancel->store(true);
        }
    });
}

Polled Export::poll(bool close_requested) {
    Polled polled;
    if (!job) return polled;
    if (close_requested) {
        job->close_after_finish = true;
        job->cancel->store(true);
    }
    if (!job->finished()) {
        polled.repaint_soon = true;
        return polled;
    }
    Job done = std::move(*job);
    job.reset();
    done.worker.join();
    // The worker's decoders, frame pools and encoder buffers are gone with it; the free
    // pages they leave in the allocator's arenas (the worker's own among them) go back to
    // the system, so that an export leaves the editor about as large as it found it.
    ::malloc_trim(0);
    polled.close_window = done.close_after_finish;
    if (!done.finish->outcome) {
        polled.status = job_str(texts::kWorkerPanicked);
        return polled;
    }
    if (!*done.finish->outcome && done.cancel->load()) {
        polled.status = std::move(done.finish->outcome->error());
        return polled;
    }
    if (!*done.finish->outcome) {
        polled.status = fmt::format("{}: {}", fmt::format(fmt::runtime(job_str(texts::kExportFailed)), done.output.string()),
                                    done.finish->outcome->error());
        return polled;
    }
    last_output = done.output;
    std::string message = std::move(**done.finish->outcome);
    if (done.sharing < 2 && !done.close_after_finish) {
        std::expected<share::http::Address, share::Error> address =
            done.sharing == 0 ? std::expected<share::http::Address, share::Error>(
                                    *share::http::Address::parse("127.0.0.1", 0))
                              : share::lan_ip();
        if (address && done.sharing == 1) {
            // The same address on a port of the system's choice.
            if (auto any_port = share::http::Address::parse(address->ip(), 0)) address = *any_port;
        }
        std::expected<share::Session, share::Error> started =
            address ? share::Session::start(done.output, *address)
                    : std::expected<share::Session, share::Error>(std::unexpected(address.error()));
        if (!started) {
            polled.status = fmt::format("{} · {}", job_str(texts::kPageSaved), share::app_error(started.error()).text());
            return polled;
        }
        session.reset();
        session = std::move(*started);
    }
    polled.status = done.without_chooser
                        ? fmt::format("{} · {}", fmt::format(fmt::runtime(job_str(texts::kSavedWithoutChooser)), done.output.string()),
                                      message)
                        : std::move(message);
    return polled;
}

}  // namespace orvo::ui::export_
