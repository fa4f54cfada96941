#include "orvo_encode/render_project.hpp"

#include "frame_pipe.hpp"
#include "read_ahead.hpp"
#include "orvo_render/stage_clock.hpp"
#include "orvo_platform/thread_name.hpp"

#include "orvo_encode/frame_target.hpp"
#include "orvo_encode/composition.hpp"
#include "orvo_encode/temp_output.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/compositor.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode {
namespace {

namespace demux = plenk::media::isobmff::demux;
using plenk::media::source::FileSource;
using encode::MovieErrc;
using encode::MovieError;

constexpr std::uint8_t kMinQp = 10, kMaxQp = 40;
constexpr std::uint8_t kMaxGifFps = 50;
constexpr std::uint32_t kFixedRateAmount = 1000;  // one frame period at timescale fps x 1000
constexpr std::string_view kCompositorContext = "initializing GPU compositor";
constexpr std::string_view kPublishContext = "publishing finished export";
// Frame buffers between the composition and the output: one drawn into, one read back, one
// converted, one encoded and one waiting.
constexpr std::size_t kFramesInFlight = 5;
// Screen frames read ahead of the one drawing, and the shared screens that takes (one more,
// for the frame the GPU draws from).
constexpr std::size_t kReadAhead = 2;
constexpr std::size_t kSharedScreens = kReadAhead + 1;
// Rows of a screen frame the worker uploads at a time.
constexpr std::uint32_t kUploadRows = 64;

template <class E>
std::unexpected<Error> fail(E e) {
    return std::unexpected(Error{std::move(e)});
}

std::unexpected<Error> os_error(int code) { return fail(Error::Io{std::error_code(code, std::system_category())}); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Draws through the frame composition into the GPU compositor, which alternates between two
// outputs. A worker of its own reads the screen frames ahead, up to two after the one drawing,
// and uploads each into a shared screen texture on a context of its own, so that neither the
// decode nor the upload runs on this thread; a frame it did not read ahead (and both frames of a
// dissolve) the composition reads itself, into the compositor's own screens, while the worker
// rests. Each frame is read back by the next draw, before that draw's composite: the GPU draws
// a frame while the export thread hands on the one before it.
class CompositionDrawer final : public FrameDrawer {
public:
    CompositionDrawer(render::Compositor& compositor, std::unique_ptr<platform::GpuContext> worker_context,
                      encode::video::VideoReader& screen, webcam::CameraMovies& cameras,
                      const core::timeline::Project& project)
        : compositor_(compositor),
          target_(compositor),
          screen_(screen),
          cameras_(cameras),
          project_(project),
          worker_context_(std::move(worker_context)),
          written_(compositor.shared_screens()),
          released_(compositor.shared_screens()),
          compared_with_(compositor.shared_screens()),
          changes_(compositor.shared_screens()),
          slot_frame_(compositor.shared_screens()),
          ahead_(
              compositor.shared_screens(), [this] { return start_worker(); },
              [this](std::size_t frame, std::size_t slot) { return fill(frame, slot); },
              [this] { worker_context_.reset(); }) {}
    CompositionDrawer(const CompositionDrawer&) = delete;
    CompositionDrawer& operator=(const CompositionDrawer&) = delete;

    const std::string& adapter() const override { return compositor_.adapter(); }
    std::expected<void, Error> draw(Tick t, std::span<std::uint8_t> rgba) override {
        const std::size_t frame = screen_.frame_at(t);
        const bool plain = !std::holds_alternative<core::SceneBlend::Dissolve>(project_.manifest.scene_blend(t).value);
        if (plain && composition_.uploaded != frame) {
            auto slot = ahead_.take(frame);
            if (!slot) return std::unexpected(std::move(slot.error()));
            if (*slot) {
                if (auto ok = show(**slot); !ok) return ok;
                composition_.uploaded = frame;
                ++composition_.screen_decodes;
            }
        }
        if (auto ok = complete(); !ok) return ok;
        compositor_.next_output();
        if (last_frame_ && frame > *last_frame_) step_ = frame - *last_frame_;
        last_frame_ = frame;
        if (!plain || composition_.uploaded != frame) {
            // The composition reads the screen itself: the worker rests, and the compositor's
            // own screens take over from the shared one.
            ahead_.clear();
            if (auto ok = release_shown(); !ok) return ok;
        }
        if (auto ok = composition_.draw(target_, screen_, cameras_, project_, t); !ok) return fail(ok.error());
        // The fence hands the frame to the GPU at once, as a flush would.
        auto drawn = compositor_.fence();
        if (!drawn) return fail(drawn.error());
        drawn_fence_ = std::move(*drawn);
        drawn_ = rgba;
        if (plain) ask_ahead(frame);
        return {};
    }

    std::expected<void, Error> complete() override {
        if (!drawn_) return {};
        const std::span<std::uint8_t> rgba = *drawn_;
        drawn_.reset();
        {
            // The driver holds a lock of every context sharing the compositor's objects while it
            // reads the output back, waiting for the GPU if the frame is not drawn yet; waiting
            // for the frame first keeps the worker's uploads from waiting that long for the lock.
            const render::stage_clock::StageTimer waiting(render::stage_clock::Stage::read_back);
            if (auto ok = drawn_fence_.wait(); !ok) return fail(render::CompositorError::from(ok.error()));
        }
        if (auto ok = compositor_.read_rgba(rgba); !ok) return fail(ok.error());
        return {};
    }

private:
    // The frames after `frame`, one step of the source frames apart as the last step was, until
    // two are asked for; a frame held on screen keeps those already asked for.
    void ask_ahead(std::size_t frame) {
        std::deque<std::size_t> asked = ahead_.asked();
        std::size_t last = asked.empty() ? frame : asked.back();
        while (asked.size() < kReadAhead && last + step_ < screen_.frames().size()) {
            last += step_;
            ahead_.ask(last);
            asked.push_back(last);
        }
    }

    // The composites from now on read shared screen `slot`; the one read before goes back to the
    // worker.
    std::expected<void, Error> show(std::size_t slot) {
        if (auto ok = release_shown(); !ok) return ok;
        // Told where it differs from the frame the compositor reads now, the compositor draws
        // only the pixels those texels reach while the view stays.
        std::optional<std::span<const render::TexelRect>> changes;
        if (compared_with_[slot] && compared_with_[slot] == composition_.uploaded) changes = changes_[slot];
        compositor_.use_shared_screen(slot, written_[slot], changes);
        shown_ = slot;
        return {};
    }

    // Gives the shared screen read so far back to the worker, which writes it once the commands
    // issued until now are done.
    std::expected<void, Error> release_shown() {
        if (!shown_) return {};
        auto fence = compositor_.fence();
        if (!fence) return fail(fence.error());
        released_[*shown_] = std::move(*fence);
        ahead_.give_back(*shown_);
        shown_.reset();
        return {};
    }

    // On the worker.
    std::expected<void, Error> start_worker() {
        if (auto ok = worker_context_->make_current(); !ok) return fail(render::CompositorError::from(ok.error()));
        rgba_.resize(std::size_t{screen_.width()} * screen_.height() * 4);
        before_rgba_.resize(rgba_.size());
        return {};
    }

    // On the worker: decodes `frame` and uploads it into shared screen `slot` once the GPU is
    // done with the slot's last frame.
    std::expected<void, Error> fill(std::size_t frame, std::size_t slot) {
        if (auto ok = released_[slot].wait(); !ok) return fail(render::CompositorError::from(ok.error()));
        released_[slot] = platform::GpuFence();
        // The frame decoded before is compared with only while this fill goes well.
        const std::optional<std::size_t> before = std::exchange(before_frame_, std::nullopt);
        {
            const render::stage_clock::StageTimer decoding(render::stage_clock::Stage::decode);
            if (auto ok = screen_.read(frame, rgba_); !ok) return fail(std::move(ok.error()));
            compared_with_[slot] = before;
            if (before) changes_[slot] = render::changed_texels(before_rgba_, rgba_, screen_.width(), screen_.height());
        }
        const render::stage_clock::StageTimer uploading(render::stage_clock::Stage::upload);
        const std::optional<std::vector<render::TexelRect>> changed = changed_since(slot_frame_[slot], before, changes_[slot]);
        slot_frame_[slot].reset();  // until the write is done
        platform::Texture& texture = compositor_.shared_screen(slot);
        if (changed) {
            // Only the tiles that changed since the frame the slot holds.
            for (const render::TexelRect& r : *changed)
                if (auto ok = texture.write_area(0, r.x, r.y, r.width, r.height, rgba_); !ok)
                    return fail(render::CompositorError::from(ok.error()));
        } else {
            // In bands of rows: the driver holds a lock of every context sharing the screen while
            // it copies, and the export thread's commands wait for it meanwhile.
            const std::size_t row_bytes = std::size_t{screen_.width()} * 4;
            for (std::uint32_t first = 0; first < screen_.height(); first += kUploadRows) {
                const std::uint32_t rows = std::min(kUploadRows, screen_.height() - first);
                if (auto ok =
                        texture.write_rows(0, first, rows, std::span(rgba_).subspan(first * row_bytes, rows * row_bytes));
                    !ok)
                    return fail(render::CompositorError::from(ok.error()));
            }
        }
        auto written = platform::GpuFence::insert();
        if (!written) return fail(render::CompositorError::from(written.error()));
        written_[slot] = std::move(*written);
        slot_frame_[slot] = frame;
        if (history_.size() == kHistory) history_.pop_front();
        history_.push_back(Decoded{frame, before, changes_[slot]});
        std::swap(rgba_, before_rgba_);
        before_frame_ = frame;
        return {};
    }

    // On the worker: the tiles in which the frame decoded now (after `before`, from which it
    // differs in `changes`) differs from `held`, the frame a shared screen holds, through the
    // frames decoded in between; nothing when the frames between are not all known.
    std::optional<std::vector<render::TexelRect>> changed_since(std::optional<std::size_t> held,
                                                                std::optional<std::size_t> before,
                                                                const std::vector<render::TexelRect>& changes) const {
        if (!held || !before) return std::nullopt;
        std::vector<render::TexelRect> since = changes;
        std::optional<std::size_t> at = before;
        for (auto it = history_.rbegin(); at != held; ++it) {
            if (!at || it == history_.rend() || it->frame != *at) return std::nullopt;
            since.insert(since.end(), it->changes.begin(), it->changes.end());
            at = it->before;
        }
        return render::covering_tiles(since, screen_.width(), screen_.height());
    }

    render::Compositor& compositor_;
    CompositorTarget target_;
    encode::video::VideoReader& screen_;
    webcam::CameraMovies& cameras_;
    const core::timeline::Project& project_;
    composition::Composition composition_;
    std::unique_ptr<platform::GpuContext> worker_context_;  // the worker's, made current there
    std::vector<std::uint8_t> rgba_;                        // the worker's decoded frame
    std::vector<std::uint8_t> before_rgba_;                 // the one it decoded before
    std::optional<std::size_t> before_frame_;               // and its index, while it holds one
    // Per shared screen: the worker's fence after its upload, and this side's after its last use.
    std::vector<platform::GpuFence> written_, released_;
    // Per shared screen: the frame its texels were compared with (none for the first), and the
    // texels in which they differ.
    std::vector<std::optional<std::size_t>> compared_with_;
    std::vector<std::vector<render::TexelRect>> changes_;
    // The worker's: per shared screen, the frame its texture holds; and the frames it decoded
    // last, each with the one before it and the texels that changed from that one.
    struct Decoded {
        std::size_t frame = 0;
        std::optional<std::size_t> before;
        std::vector<render::TexelRect> changes;
    };
    static constexpr std::size_t kHistory = 8;
    std::vector<std::optional<std::size_t>> slot_frame_;
    std::deque<Decoded> history_;
    std::optional<std::size_t> shown_;  // the shared screen the composites read
    std::optional<std::size_t> last_frame_;
    std::size_t step_ = 1;
    std::optional<std::span<std::uint8_t>> drawn_;  // the frame the next read-back fills
    platform::GpuFence drawn_fence_;                 // after the commands of that frame
    ReadAhead ahead_;  // last, so its worker stops before anything it uses goes
};

}  // namespace

std::expected<void, Error> Output::push(std::span<const std::uint8_t> rgba, std::uint32_t amount,
                                        std::uint32_t timescale) {
    if (auto* mp4 = std::get_if<std::unique_ptr<Mp4Encoder>>(&sink_)) return (*mp4)->push(rgba, amount);
    return std::get<GifOutput>(sink_).push(rgba, amount, timescale);
}

std::expected<std::uint64_t, Error> Output::finish() {
    if (auto* mp4 = std::get_if<std::unique_ptr<Mp4Encoder>>(&sink_)) return (*mp4)->finish();
    return std::get<GifOutput>(sink_).finish();
}

Mp4Encoder* Output::mp4() {
    auto* mp4 = std::get_if<std::unique_ptr<Mp4Encoder>>(&sink_);
    return mp4 ? mp4->get() : nullptr;
}

std::expected<void, Error> check_destination(const std::filesystem::path& output, int screen_fd) {
    if (auto ok = check_replaceable(output); !ok) return ok;
    struct stat destination {};
    if (::lstat(output.c_str(), &destination) != 0) {
        if (errno == ENOENT) return {};
        return os_error(errno);
    }
    const int copy = ::fcntl(screen_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return os_error(errno);
    const core::UniqueFd screen(copy);
    struct stat source {};
    if (::fstat(screen.get(), &source) != 0) return os_error(errno);
    if (same_file(source, destination)) return fail(Fault::OutputIsScreen);
    return {};
}

encode::video::SourceOpener guarded_opener(const core::timeline::Project& project, std::filesystem::path output) {
    return [&project, output = std::move(output)](
               std::string_view asset) -> std::expected<std::unique_ptr<encode::video::ByteSource>, MovieError> {
        auto fd = project.open_asset(asset);
        if (!fd) return std::unexpected(MovieError::passed(MovieErrc::project, fd.error().to_string()));
        struct stat opened {}, destination {};
        if (::fstat(fd->get(), &opened) == 0 && ::stat(output.c_str(), &destination) == 0 &&
            same_file(opened, destination)) {
            return std::unexpected(MovieError::passed(MovieErrc::project, std::string(fault_text(Fault::OutputIsSource))));
        }
        auto file = FileSource::adopt(fd->release());
        if (!file) return std::unexpected(MovieError::passed(MovieErrc::container, file.error().to_string()));
        return std::make_unique<FileSource>(std::move(*file));
    };
}

std::expected<ExportPlan, Error> plan_export(const core::timeline::Project& project, const ExportOptions& options,
                                             ExportFormat format, std::uint32_t screen_width,
                                             std::uint32_t screen_height, std::uint32_t media_timescale) {
    const core::Manifest& manifest = project.manifest;
    if (options.qp && (*options.qp < kMinQp || *options.qp > kMaxQp)) return fail(Fault::Quantizer);
    const core::PixelSize canvas = manifest.style.canvas_size(screen_width, screen_height);
    const auto size = options.dimensions(canvas.width, canvas.height);
    if (!size) return std::unexpected(size.error());
    ExportPlan plan;
    plan.format = format;
    plan.width = size->width;
    plan.height = size->height;
    plan.fps = options.frame_rate(format, manifest, !manifest.hide_captions);
    if (format == ExportFormat::gif && (plan.fps < 1 || plan.fps > kMaxGifFps)) return fail(Fault::GifFps);
    plan.timescale = plan.fps != 0 ? std::uint32_t{plan.fps} * 1000 : media_timescale;
    plan.qp = options.qp.value_or(ExportOptions::kDefaultQp);
    plan.total = manifest.edited_duration();
    return plan;
}

std::expected<RenderedExport, Error> export_frames(const core::timeline::Project& project,
                                                   const std::vector<encode::schedule::Frame>& schedule,
                                                   const ExportPlan& plan, const std::filesystem::path& output,
                                                   FrameDrawer& drawer, const Progress& progress) {
    auto temp = TempOutput::create(output);
    if (!temp) return std::unexpected(temp.error());

    std::optional<Output> out;
    bool with_audio = false;
    if (plan.format == ExportFormat::gif) {
        auto gif = GifOutput::create(temp->fd(), plan.width, plan.height);
        if (!gif) return std::unexpected(gif.error());
        out.emplace(std::move(*gif));
    } else {
        if (plan.fps == 0 && schedule.empty()) return fail(Fault::IncompleteExport);
        const std::uint32_t frame_duration = plan.fps != 0 ? kFixedRateAmount : schedule.front().duration;
        auto mp4 = Mp4Encoder::create(temp->fd(), frame_duration, plan.width, plan.height, plan.timescale, plan.qp);
        if (!mp4) return std::unexpected(mp4.error());
        out.emplace(std::move(*mp4));
        if (project.has_audio()) {
            if (auto ok = out->mp4()->write_audio(project, progress); !ok) return std::unexpected(ok.error());
            with_audio = true;
        }
    }

    // Declared after the output, so the workers stop before the output goes away. An MP4
    // frame is converted on one worker while the frame before it is encoded on the other.
    std::vector<YuvPicture> pictures;
    if (Mp4Encoder* mp4 = out->mp4())
        for (std::size_t i = 0; i < kFramesInFlight; ++i) pictures.push_back(mp4->blank_picture());
    FramePipe::Prepare convert;
    if (!pictures.empty())
        convert = [&](std::size_t slot, std::span<const std::uint8_t> rgba) {
            return Mp4Encoder::convert(rgba, pictures[slot]);
        };
    FramePipe pipe(std::size_t{plan.width} * plan.height * 4, kFramesInFlight, std::move(convert),
                   [&](std::size_t slot, std::span<const std::uint8_t> rgba, std::uint32_t amount) {
                       if (!pictures.empty()) return out->mp4()->push(pictures[slot], amount);
                       return out->push(rgba, amount, plan.timescale);
                   });
    const core::Manifest& manifest = project.manifest;
    const Tick low = manifest.trim ? manifest.trim->start : Tick::zero();
    const Tick high = manifest.trim ? manifest.trim->end : manifest.duration;
    const double total_seconds = static_cast<double>(plan.total.value) / static_cast<double>(Tick::TICKS_PER_SECOND);

    Tick offset = Tick::zero();
    Tick span_start = Tick::zero();
    std::optional<Error> failure;  // the error that stopped the frame loop
    // The amount of the frame drawn last, submitted once the drawer completed it (by the
    // next draw or at the end).
    std::optional<std::uint32_t> drawn;
    const auto step = [&](Tick t, std::uint32_t amount) -> std::expected<void, MovieError> {
        const Tick at = offset + (t - span_start);
        const double seconds = static_cast<double>(at.value) / static_cast<double>(Tick::TICKS_PER_SECOND);
        auto fraction = static_cast<float>(seconds / total_seconds);
        if (with_audio) fraction = Mp4Encoder::kAudioShare + (1.0f - Mp4Encoder::kAudioShare) * fraction;
        auto ok = progress(fraction);
        if (ok) {
            auto rgba = pipe.next_buffer();
            if (!rgba) ok = std::unexpected(std::move(rgba.error()));
            else ok = drawer.draw(t, *rgba);
        }
        if (ok) {
            if (drawn) pipe.submit(*drawn);
            drawn = amount;
            return {};
        }
        failure = std::move(ok.error());
        return std::unexpected(MovieError::passed(MovieErrc::callback, failure->to_string()));
    };

    auto spans = manifest.kept_spans_in(low, high);
    while (const auto scene = spans.next()) {
        span_start = scene->range.start;
        const Tick span_end = scene->range.end;
        for (std::size_t i = encode::schedule::frame_at(schedule, span_start);
             i < schedule.size() && schedule[i].time < span_end; ++i) {
            const Tick next = i + 1 < schedule.size() ? schedule[i + 1].time : manifest.duration;
            auto ok = schedule[i].present(next, span_start, span_end, offset, plan.total, plan.timescale, plan.fps, step);
            if (!ok) {
                if (failure) return std::unexpected(std::move(*failure));
                return fail(std::move(ok.error()));
            }
        }
        offset = offset + (span_end - span_start);
    }

    if (drawn) {
        if (auto ok = drawer.complete(); !ok) return std::unexpected(ok.error());
        pipe.submit(*drawn);
    }
    if (auto ok = pipe.drain(); !ok) return std::unexpected(ok.error());
    const auto frames = out->finish();
    if (!frames) return std::unexpected(frames.error());
    if (auto ok = progress(1.0f); !ok) return std::unexpected(ok.error());
    const auto bytes = temp->size();
    if (!bytes) return std::unexpected(bytes.error());
    if (auto ok = temp->publish(); !ok) return std::unexpected(Error(ok.error()).with_context(kPublishContext));
    return RenderedExport{drawer.adapter(), static_cast<std::size_t>(*frames), *bytes, plan.width, plan.height};
}

std::expected<RenderedExport, Error> render_project(std::shared_ptr<const core::timeline::Project> project,
                                                    core::UniqueFd screen, const std::filesystem::path& output,
                                                    const ExportOptions& options, const Progress& progress) {
    const auto format = format_from_path(output.string());
    if (!format) return std::unexpected(format.error());
    if (auto ok = check_destination(output, screen.get()); !ok) return std::unexpected(ok.error());
    if (auto ok = progress(0.0f); !ok) return std::unexpected(ok.error());

    // The media timescale of the screen movie's video track, from a second view of the file.
    const int copy = ::fcntl(screen.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return os_error(errno);
    const std::string& screen_asset = project->manifest.screen;
    auto header_source = FileSource::adopt(copy);
    if (!header_source)
        return fail(MovieError::passed(MovieErrc::container, header_source.error().to_string()).about(screen_asset));
    const auto movie = demux::open(*header_source);
    if (!movie) return fail(MovieError::passed(MovieErrc::container, movie.error().to_string()).about(screen_asset));
    const auto video_track = movie->track_of_kind(demux::TrackKind::Video);
    if (!video_track) return fail(MovieError::of(MovieErrc::no_video_track).about(screen_asset));
    const std::uint32_t media_timescale = movie->tracks[*video_track].timescale;

    const auto opener = guarded_opener(*project, output);
    auto screen_source = FileSource::adopt(screen.release());
    if (!screen_source)
        return fail(MovieError::passed(MovieErrc::container, screen_source.error().to_string()).about(screen_asset));
    auto reader = encode::video::VideoReader::screen(*project, std::make_unique<FileSource>(std::move(*screen_source)),
                                                     opener);
    if (!reader) return fail(reader.error());
    auto cameras = webcam::CameraMovies::make(project->manifest, opener);
    if (!cameras) return fail(cameras.error());

    const auto plan = plan_export(*project, options, *format, reader->width(), reader->height(), media_timescale);
    if (!plan) return std::unexpected(plan.error());

    auto compositor = render::Compositor::scaled(reader->width(), reader->height(), plan->width, plan->height);
    if (!compositor) return std::unexpected(Error(compositor.error()).with_context(kCompositorContext));
    if (auto ok = compositor->alternate_buffers(); !ok)
        return std::unexpected(Error(ok.error()).with_context(kCompositorContext));
    if (auto ok = compositor->add_shared_screens(kSharedScreens); !ok)
        return std::unexpected(Error(ok.error()).with_context(kCompositorContext));
    auto worker_context = compositor->shared_context();
    if (!worker_context) return std::unexpected(Error(worker_context.error()).with_context(kCompositorContext));
    if (auto ok = compositor->prepare_style(project->manifest.style); !ok) return fail(ok.error());

    CompositionDrawer drawer(*compositor, std::move(*worker_context), *reader, *cameras, *project);
    return export_frames(*project, reader->frames(), *plan, output, drawer, progress);
}

}  // namespace orvo::encode
