#include "orvo_encode/render_project.hpp"

#include "frame_pipe.hpp"
#include "orvo_render/stage_clock.hpp"
#include "plenk_media/thread_name.hpp"

#include "orvo_encode/frame_target.hpp"
#include "orvo_encode/composition.hpp"
#include "orvo_encode/temp_output.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/compositor.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <thread>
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

template <class E>
std::unexpected<Error> fail(E e) {
    return std::unexpected(Error{std::move(e)});
}

std::unexpected<Error> os_error(int code) { return fail(Error::Io{std::error_code(code, std::system_category())}); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Draws through the frame composition into the GPU compositor, which alternates between two
// screen textures and two outputs. While a frame composes, a worker decodes the screen frame
// after it, which the next draw uploads when it is the one it needs; the composition itself
// reads any other frame (and both frames of a dissolve). Each frame is read back by the next
// draw, after that draw's screen upload and before its composite: the GPU draws a frame while
// the export thread hands on the one before it and uploads the next screen.
class CompositionDrawer final : public FrameDrawer {
public:
    CompositionDrawer(render::Compositor& compositor, encode::video::VideoReader& screen,
                      webcam::CameraMovies& cameras, const core::timeline::Project& project)
        : compositor_(compositor), target_(compositor), screen_(screen), cameras_(cameras), project_(project) {}
    CompositionDrawer(const CompositionDrawer&) = delete;
    CompositionDrawer& operator=(const CompositionDrawer&) = delete;
    ~CompositionDrawer() override { settle(); }

    const std::string& adapter() const override { return compositor_.adapter(); }
    std::expected<void, Error> draw(Tick t, std::span<std::uint8_t> rgba) override {
        const std::size_t frame = screen_.frame_at(t);
        settle();
        const bool plain = !std::holds_alternative<core::SceneBlend::Dissolve>(project_.manifest.scene_blend(t).value);
        if (plain && ahead_ok_ && ahead_frame_ == frame && composition_.uploaded != frame) {
            if (auto ok = compositor_.upload(ahead_rgba_); !ok) return fail(ok.error());
            std::swap(composition_.rgba, ahead_rgba_);
            composition_.uploaded = frame;
            ++composition_.screen_decodes;
            ahead_ok_ = false;
            ahead_frame_.reset();
        }
        if (auto ok = complete(); !ok) return ok;
        compositor_.next_output();
        // The frame after this one, one step of the source frames ahead as the last step was;
        // a frame held on screen keeps the one already read ahead.
        if (last_frame_ && frame > *last_frame_) step_ = frame - *last_frame_;
        last_frame_ = frame;
        const std::size_t next = frame + step_;
        const bool have_next = ahead_ok_ && ahead_frame_ == next;
        // The composition reads the screen itself only for a frame not uploaded yet.
        const bool screen_free = plain && composition_.uploaded == frame;
        if (screen_free && !have_next) start_ahead(next);
        if (auto ok = composition_.draw(target_, screen_, cameras_, project_, t); !ok) return fail(ok.error());
        compositor_.flush();
        drawn_ = rgba;
        if (!screen_free && !have_next) start_ahead(next);
        return {};
    }

    std::expected<void, Error> complete() override {
        if (!drawn_) return {};
        const std::span<std::uint8_t> rgba = *drawn_;
        drawn_.reset();
        if (auto ok = compositor_.read_rgba(rgba); !ok) return fail(ok.error());
        return {};
    }

private:
    void settle() {
        if (!ahead_.joinable()) return;
        const render::stage_clock::StageTimer waiting(render::stage_clock::Stage::decode_wait);
        ahead_.join();
    }

    void start_ahead(std::size_t frame) {
        settle();
        ahead_ok_ = false;
        ahead_frame_.reset();
        if (frame >= screen_.frames().size()) return;
        ahead_frame_ = frame;
        ahead_rgba_.resize(std::size_t{screen_.width()} * screen_.height() * 4);
        ahead_ = std::thread([this, frame] {
            plenk::media::set_current_thread_name("orvo-decode");
            const render::stage_clock::StageTimer decoding(render::stage_clock::Stage::decode);
            // A frame that fails here is read again by the composition, which reports the error.
            ahead_ok_ = screen_.read(frame, ahead_rgba_).has_value();
        });
    }

    render::Compositor& compositor_;
    CompositorTarget target_;
    encode::video::VideoReader& screen_;
    webcam::CameraMovies& cameras_;
    const core::timeline::Project& project_;
    composition::Composition composition_;
    std::thread ahead_;
    std::optional<std::size_t> ahead_frame_;
    std::vector<std::uint8_t> ahead_rgba_;
    bool ahead_ok_ = false;
    std::optional<std::size_t> last_frame_;
    std::size_t step_ = 1;
    std::optional<std::span<std::uint8_t>> drawn_;  // the frame the next read-back fills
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
    auto header_source = FileSource::adopt(copy);
    if (!header_source) return fail(MovieError::passed(MovieErrc::container, header_source.error().to_string()));
    const auto movie = demux::open(*header_source);
    if (!movie) return fail(movie.error());
    const auto video_track = movie->track_of_kind(demux::TrackKind::Video);
    if (!video_track) return fail(MovieError::of(MovieErrc::no_video_track));
    const std::uint32_t media_timescale = movie->tracks[*video_track].timescale;

    const auto opener = guarded_opener(*project, output);
    auto screen_source = FileSource::adopt(screen.release());
    if (!screen_source) return fail(MovieError::passed(MovieErrc::container, screen_source.error().to_string()));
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
    if (auto ok = compositor->prepare_style(project->manifest.style); !ok) return fail(ok.error());

    CompositionDrawer drawer(*compositor, *reader, *cameras, *project);
    return export_frames(*project, reader->frames(), *plan, output, drawer, progress);
}

}  // namespace orvo::encode
