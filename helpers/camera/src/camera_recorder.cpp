#include "camera_recorder.hpp"

#include "helper_texts.hpp"
#include "orvo_platform/audio_input.hpp"
#include "process_exit.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

namespace orvo::camera_helper {

CameraRecorder::CameraRecorder(std::optional<std::filesystem::path> destination, std::optional<std::string> camera_id,
                               std::optional<int> self_view_fd)
    : url_(std::move(destination)), device_id_(std::move(camera_id)) {
    if (self_view_fd) preview_ = std::make_unique<SelfView>(*self_view_fd);
}

std::expected<void, std::string> CameraRecorder::start() {
    auto stream = platform::CameraStream::open(device_id_, [this](std::shared_ptr<const platform::CameraPicture> p) {
        // Pictures that come while one still waits for the camera thread are late: dropped.
        queue_.post_latest([this, p = std::move(p)]() mutable { deliver(std::move(p)); });
    });
    if (!stream) {
        using Kind = platform::CameraOpenError::Kind;
        if (stream.error().kind == Kind::not_found) fail(texts::no_webcam.get());
        if (stream.error().kind == Kind::unsupported_format) fail(texts::format.get());
        return std::unexpected(stream.error().text);
    }
    stream_ = std::move(*stream);
    return {};
}

void CameraRecorder::begin(std::int64_t start_ns, std::optional<std::int64_t> end_ns) {
    queue_.post([this, start_ns, end_ns] { begin_step(start_ns, end_ns); });
}

void CameraRecorder::stop(std::int64_t at_ns) {
    queue_.post([this, at_ns] { stop_step(at_ns); });
}

void CameraRecorder::deliver(std::shared_ptr<const platform::CameraPicture> picture) {
    if (finishing_) return;
    if (preview_) preview_->offer(picture);
    if (!url_) return;
    if (armed_) {
        if (!stream_->host_clock()) fail(texts::clock.get());
        append(std::move(picture));
        return;
    }
    warm_frame_ = std::move(picture);
    if (!ready_) {
        ready_ = true;
        put("ready\n");
    }
}

void CameraRecorder::begin_step(std::int64_t start_ns, std::optional<std::int64_t> end_ns) {
    if (armed_ || finishing_) return;
    armed_ = true;
    end_host_ = end_ns;
    auto warm = std::move(warm_frame_);
    warm_frame_.reset();
    if (warm && stream_->host_clock() && warm->host_time_ns >= start_ns - kWarmFrameAgeNs) append(std::move(warm));
    if (end_ns && !finishing_) schedule_finish(*end_ns);
}

void CameraRecorder::stop_step(std::int64_t at_ns) {
    if (finishing_) return;
    end_host_ = end_host_ ? std::min(*end_host_, at_ns) : at_ns;
    if (last_host_ && *last_host_ >= at_ns) finish();
    else schedule_finish(at_ns);
}

void CameraRecorder::schedule_finish(std::int64_t at_ns) {
    double delay = static_cast<double>(at_ns - platform::host_time_ns()) / 1e9;
    if (!(delay > 0)) delay = 0;
    const auto when = SerialQueue::Clock::now() +
                      std::chrono::duration_cast<SerialQueue::Clock::duration>(
                          std::chrono::duration<double>(delay + kFinishDelaySeconds));
    queue_.post_at(when, [this] { finish(); });
}

void CameraRecorder::append(std::shared_ptr<const platform::CameraPicture> picture) {
    const std::int64_t h = picture->host_time_ns;
    if (end_host_ && h >= *end_host_) {
        finish();
        return;
    }
    if (!writer_) {
        if (!url_) return;
        capture::RecordingSettings settings;
        settings.file = *url_;
        // The movie of a take's staging folder: a take cut short by a kill can still be recovered.
        settings.recoverable = true;
        settings.width = picture->width;
        settings.height = picture->height;
        const double rate = picture->duration_ns > 0 ? std::round(1e9 / static_cast<double>(picture->duration_ns)) : 30;
        settings.frame_rate = static_cast<std::uint32_t>(std::clamp(rate, 1.0, 240.0));
        const capture::MovieCoding coding{kCameraBitrateKbps, capture::kCameraColour};
        auto [sender, receiver] = capture::make_channel<capture::Notice>();
        auto output = capture::RecordingOutput::start(settings, std::move(sender), coding);
        if (!output) fail(output.error().to_string());
        writer_ = std::move(*output);
        // The writer's completion: the first-frame line and exit 0, or its failure.
        std::thread([this, receiver = std::move(receiver)]() mutable {
            for (;;) {
                auto notice = receiver.receive_for(std::chrono::hours(1));
                if (!notice) {
                    if (receiver.disconnected()) fail(texts::finalize.get());
                    continue;
                }
                if (auto* failed = std::get_if<capture::Notice::Failed>(&notice->value)) fail(failed->message);
                put(fmt::format("{}\n", *first_host_));
                succeed();
            }
        }).detach();
    }
    // The bounded queue in front of the encoder is "ready for more data"; a full one drops the picture.
    if (!writer_->push(picture)) return;
    if (!first_host_) first_host_ = h;
    last_host_ = h;
}

void CameraRecorder::finish() {
    if (finishing_) return;
    finishing_ = true;
    if (writer_ && first_host_) {
        std::optional<std::int64_t> end;
        if (end_host_ && *end_host_ > *first_host_) end = end_host_;
        writer_->stop(end);
        return;
    }
    fail(texts::no_frames.get());
}

}  // namespace orvo::camera_helper
