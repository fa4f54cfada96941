#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/voice/voice.hpp"

#include "orvo_platform/thread_name.hpp"

#include <string>
#include <system_error>
#include <unistd.h>

namespace orvo::ui::voice {
namespace {

core::AppError text_error(const Text& t) { return core::AppError{std::string(t.get()), {}}; }

// The folder the project was loaded from, as the system names it now.
std::expected<std::filesystem::path, core::AppError> folder_of(const core::timeline::Project& project) {
    if (!project.dir) return std::unexpected(core::AppError{"the project has no bundle folder", {}});
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(project.dir->fd()), ec);
    if (ec) return std::unexpected(core::app_error(ec));
    return path;
}

}  // namespace

std::expected<void, core::AppError> start(clip::Clip& clip, bool podcast, tk::Context* repaint,
                                          encode::ProgramSearch search) {
    const auto& tracks = clip.project.manifest.audio;
    if (clip.voice_job || !clip.selected_audio || *clip.selected_audio >= tracks.size()) return {};
    const std::size_t index = *clip.selected_audio;
    auto folder = folder_of(clip.project);
    if (!folder) return std::unexpected(folder.error());
    Job job;
    job.outcome = std::make_shared<Outcome>();
    job.snapshot = tracks[index];
    job.index = index;
    job.podcast = podcast;
    try {
        job.worker = std::thread([project = clip.project, folder = std::move(*folder), index, podcast, search,
                                  outcome = job.outcome, repaint]() mutable {
            orvo::platform::set_current_thread_name("orvo-enhance-voice");
            try {
                outcome->result = encode::voice::enhance(project, folder, index, podcast, search);
            } catch (...) {
                outcome->result.reset();
            }
            outcome->finished.store(true, std::memory_order_release);
            if (repaint) repaint->request_repaint();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    clip.voice_job = std::move(job);
    return {};
}

std::expected<void, core::AppError> poll(clip::Clip& clip) {
    if (!clip.voice_job || !clip.voice_job->done()) return {};
    Job job = std::move(*clip.voice_job);
    clip.voice_job.reset();
    job.worker.join();
    if (!job.outcome->result) return std::unexpected(text_error(kFailed));
    auto& result = *job.outcome->result;
    if (!result) return std::unexpected(core::AppError{result.error().to_string(), {}});
    encode::voice::Enhanced enhanced = std::move(*result);
    const auto& tracks = clip.project.manifest.audio;
    // Dropping `enhanced` on any early return deletes its file.
    if (job.index >= tracks.size() || !(tracks[job.index] == job.snapshot)) return std::unexpected(text_error(kTrackChanged));
    auto list = encode::voice::lanes(clip.project.manifest, job.index, enhanced.track);
    if (!list) return std::unexpected(core::AppError{list.error().to_string(), {}});
    if (auto parent = enhanced.file.path().parent_path(); !parent.empty()) {
        if (auto synced = encode::sync_folder(parent); !synced)
            return std::unexpected(core::AppError{synced.error().to_string(), {}});
    }
    const std::size_t added = list->size() - 1;
    if (auto r = clip.audio(std::move(*list)); !r) return std::unexpected(r.error());
    enhanced.file.keep();
    clip.selected_audio = added;
    return {};
}

}  // namespace orvo::ui::voice
