#include "orvo_encode/segmentation.hpp"

#include "orvo_i18n/text.hpp"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvo::encode::segmentation {

namespace {

// A build without a model: every camera background other than the original fails with this
// (in English wherever the text leaves the program, as to_string gives it).
constexpr Text kNoModel{"Не вдалося завантажити модель сегментації вебкамери: у цю програму не вбудовано моделі сегментації",
                        "Loading webcam segmentation model: no segmentation model was built into this program"};

}  // namespace

std::string Error::to_string() const {
    switch (kind) {
    case Kind::Load: return "Loading webcam segmentation model: " + detail;
    case Kind::NoModel: return std::string(kNoModel.en);
    case Kind::InvalidFrame: return "invalid webcam frame";
    case Kind::Run: return "Segmenting webcam frame: " + detail;
    case Kind::OutputType: return detail;
    case Kind::Dimensions: return "unexpected webcam mask dimensions";
    }
    return detail;
}

std::string Error::localized() const {
    if (kind == Kind::NoModel) return std::string(kNoModel.get());
    return to_string();
}

// OpenCV's network object may not run forward passes from several threads at once.
struct Model::Net {
    std::mutex mutex;
    cv::dnn::Net net;
};

namespace {

constexpr std::uint32_t N = MASK_SIZE;

struct Tap {
    std::uint32_t s0, s1;
    float fraction;
};

// Source positions of the 192 samples along one axis of `size` pixels.
std::vector<Tap> grid(std::uint32_t size) {
    std::vector<Tap> taps(N);
    const float last = static_cast<float>(size - 1);
    for (std::uint32_t i = 0; i < N; ++i) {
        const float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(size) / static_cast<float>(N) - 0.5f,
                                   0.0f, last);
        const float s0 = std::floor(s);
        const auto i0 = static_cast<std::uint32_t>(s0);
        taps[i] = Tap{i0, std::min(i0 + 1, size - 1), s - s0};
    }
    return taps;
}

bool valid_frame(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return width != 0 && height != 0 && rgba.size() == std::uint64_t{width} * height * 4;
}

}  // namespace

std::vector<float> input_tensor(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    std::vector<float> tensor(3 * N * N, 0.0f);
    const std::vector<Tap> cols = grid(width), rows = grid(height);
    const auto p = [&](std::uint32_t row, std::uint32_t col, unsigned ch) {
        return static_cast<float>(rgba[(std::size_t{row} * width + col) * 4 + ch]);
    };
    for (std::uint32_t r = 0; r < N; ++r) {
        const Tap& tr = rows[r];
        for (std::uint32_t c = 0; c < N; ++c) {
            const Tap& tc = cols[c];
            for (unsigned ch = 0; ch < 3; ++ch) {
                const float fc = tc.fraction, fr = tr.fraction;
                const float v = (p(tr.s1, tc.s1, ch) * fc + p(tr.s1, tc.s0, ch) * (1.0f - fc)) * fr +
                                (p(tr.s0, tc.s1, ch) * fc + p(tr.s0, tc.s0, ch) * (1.0f - fc)) * (1.0f - fr);
                tensor[(std::size_t{ch} * N + r) * N + c] = v / 127.5f - 1.0f;
            }
        }
    }
    return tensor;
}

std::uint8_t mask_byte(float probability) {
    if (std::isnan(probability)) return 0;
    return static_cast<std::uint8_t>(std::round(std::clamp(probability, 0.0f, 1.0f) * 255.0f));
}

std::expected<Model, Error> Model::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::unexpected(Error{Error::Kind::NoModel, {}});
    Model m;
    m.net_ = std::make_shared<Net>();
    try {
        m.net_->net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const cv::Exception& e) {
        return std::unexpected(Error{Error::Kind::Load, e.what()});
    }
    if (m.net_->net.empty()) return std::unexpected(Error{Error::Kind::Load, "the model has no layers"});
    m.net_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m.net_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return m;
}

std::expected<std::vector<std::uint8_t>, Error> Model::person_mask(std::uint32_t width, std::uint32_t height,
                                                                   std::span<const std::uint8_t> rgba) const {
    if (!valid_frame(width, height, rgba)) return std::unexpected(Error{Error::Kind::InvalidFrame, {}});
    std::vector<float> tensor = input_tensor(width, height, rgba);
    const int shape[] = {1, 3, static_cast<int>(N), static_cast<int>(N)};
    const cv::Mat input(4, shape, CV_32F, tensor.data());
    cv::Mat output;
    {
        std::lock_guard lock(net_->mutex);
        try {
            net_->net.setInput(input, "x");
            // Own the result: the network reuses its output buffers on the next run.
            output = net_->net.forward().clone();
        } catch (const cv::Exception& e) {
            return std::unexpected(Error{Error::Kind::Run, e.what()});
        }
    }
    if (output.dims != 4 || output.type() != CV_32F) {
        return std::unexpected(Error{Error::Kind::OutputType, "the model's output is not a four-dimensional float tensor"});
    }
    if (output.size[0] != 1 || output.size[1] != 2 || output.size[2] != static_cast<int>(N) ||
        output.size[3] != static_cast<int>(N)) {
        return std::unexpected(Error{Error::Kind::Dimensions, {}});
    }
    const float* person = output.ptr<float>() + std::size_t{N} * N;  // channel 1 of [1, 2, N, N]
    std::vector<std::uint8_t> mask(std::size_t{N} * N);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = mask_byte(person[i]);
    return mask;
}

namespace {

// The model built into the program, loaded on first use.
const std::expected<Model, Error>& built_in_model() {
    static const std::expected<Model, Error> model = Model::from_bytes(embedded_model());
    return model;
}

}  // namespace

std::expected<void, Error> model_ready() {
    if (const auto& model = built_in_model(); !model) return std::unexpected(model.error());
    return {};
}

std::expected<std::vector<std::uint8_t>, Error> person_mask(std::uint32_t width, std::uint32_t height,
                                                            std::span<const std::uint8_t> rgba) {
    const auto& model = built_in_model();
    if (!model) return std::unexpected(model.error());
    return model->person_mask(width, height, rgba);
}

}  // namespace orvo::encode::segmentation
