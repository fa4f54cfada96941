// Person masks through small models with the network's contract, made at test time with
// Debian's python3-onnx: the sampling grid and tensor layout (checked against a plain
// evaluation of the model's formula on the test's own bilinear samples), the output checks,
// the mask bytes, the refusals, and the program's own model cell.

#include "orvo_encode/segmentation.hpp"
#include "orvo_i18n/text.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace orvo::encode::segmentation {
namespace {

using orvo::test_support::TempDir;

constexpr std::uint32_t N = MASK_SIZE;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The models of make_segmentation_models.py, made once for all tests.
class Models : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const auto r = orvo::test_support::run({ORVO_PYTHON3, ORVO_MODEL_SCRIPT, dir_->path().string()},
                                                orvo::test_support::Stderr::join);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static Model load(const char* name) {
        auto m = Model::from_bytes(read_bytes(*dir_ / name));
        EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().to_string());
        return std::move(*m);
    }
    static TempDir* dir_;
};
TempDir* Models::dir_ = nullptr;

// A frame whose three channels vary differently along rows and columns.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 255) / std::max(1u, w - 1));
            p[1] = static_cast<std::uint8_t>((y * 255) / std::max(1u, h - 1));
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
            p[3] = static_cast<std::uint8_t>(x ^ y);  // alpha is ignored
        }
    }
    return f;
}

// The test's own bilinear sample of channel ch at output (r, c), in double precision.
double sample(const std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t h, unsigned r, unsigned c, unsigned ch) {
    // The grid position is defined in single precision; the interpolation here is double.
    const auto axis = [](unsigned i, std::uint32_t size) {
        const float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(size) / static_cast<float>(N) - 0.5f,
                                   0.0f, static_cast<float>(size) - 1.0f);
        const auto s0 = static_cast<std::uint32_t>(std::floor(s));
        return std::tuple{s0, std::min<std::uint32_t>(s0 + 1, size - 1), double{s} - s0};
    };
    const auto [c0, c1, fc] = axis(c, w);
    const auto [r0, r1, fr] = axis(r, h);
    const auto p = [&](std::uint32_t y, std::uint32_t x) { return static_cast<double>(f[(std::size_t{y} * w + x) * 4 + ch]); };
    return (p(r1, c1) * fc + p(r1, c0) * (1 - fc)) * fr + (p(r0, c1) * fc + p(r0, c0) * (1 - fc)) * (1 - fr);
}

// The person model's probability: the softmax of 0 and 2r - g + 0.5b + 0.25 over the inputs.
double person_probability(double r, double g, double b) {
    const double logit = 2.0 * (r / 127.5 - 1) - (g / 127.5 - 1) + 0.5 * (b / 127.5 - 1) + 0.25;
    return 1.0 / (1.0 + std::exp(-logit));
}

TEST(SegmentationInput, SamplingGridAndPlaneLayout) {
    struct Case {
        std::uint32_t w, h;
    };
    for (const Case c : {Case{1280, 720}, Case{192, 192}, Case{1, 1}, Case{7, 300}, Case{640, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto frame = gradient(c.w, c.h);
        const std::vector<float> t = input_tensor(c.w, c.h, frame);
        ASSERT_EQ(t.size(), 3u * N * N);
        for (unsigned ch = 0; ch < 3; ++ch) {
            for (unsigned r = 0; r < N; r += 7) {
                for (unsigned col = 0; col < N; col += 5) {
                    const double want = sample(frame, c.w, c.h, r, col, ch) / 127.5 - 1;
                    ASSERT_NEAR(t[(ch * N + r) * N + col], want, 2e-5) << "channel " << ch << " row " << r << " column " << col;
                }
            }
        }
    }
    // 1280 x 720, red = column mod 256: the first column samples source column 2.83, the last
    // 1276.17 (red 252.17); rows step by 3.75.
    std::vector<std::uint8_t> wide(1280 * 720 * 4, 0);
    for (std::uint32_t y = 0; y < 720; ++y)
        for (std::uint32_t x = 0; x < 1280; ++x) wide[(y * 1280 + x) * 4] = static_cast<std::uint8_t>(x % 256);
    const auto wt = input_tensor(1280, 720, wide);
    EXPECT_NEAR((wt[0] + 1.0f) * 127.5f, 2.8333, 1e-3);
    EXPECT_NEAR((wt[191] + 1.0f) * 127.5f, 252.1667, 1e-3);
    // A 192 x 192 frame is copied exactly; a 1 x 1 frame gives its one pixel everywhere.
    const auto square = gradient(192, 192);
    const auto copied = input_tensor(192, 192, square);
    for (unsigned i = 0; i < N * N; i += 97) EXPECT_EQ(copied[i], square[i * 4] / 127.5f - 1.0f);
    const std::vector<std::uint8_t> one = {200, 10, 99, 0};
    const auto single = input_tensor(1, 1, one);
    for (unsigned ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(std::all_of(single.begin() + ch * N * N, single.begin() + (ch + 1) * N * N,
                                [&](float v) { return v == one[ch] / 127.5f - 1.0f; }));
    }
}

TEST(SegmentationMask, BytesOfProbabilities) {
    struct Case {
        float p;
        std::uint8_t byte;
    };
    for (const Case c : {Case{0.5f, 128}, Case{0.0f, 0}, Case{1.0f, 255}, Case{-0.3f, 0}, Case{1.7f, 255},
                         Case{std::nanf(""), 0}, Case{1.0f / 255.0f, 1}, Case{0.499f / 255.0f, 0}}) {
        EXPECT_EQ(mask_byte(c.p), c.byte) << c.p;
    }
}

TEST_F(Models, MaskFollowsTheNetworkOnTheSampledFrame) {
    const Model model = load("person.onnx");
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{192u, 192u}, std::pair{33u, 517u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto frame = gradient(w, h);
        const auto mask = model.person_mask(w, h, frame);
        ASSERT_TRUE(mask.has_value()) << mask.error().to_string();
        ASSERT_EQ(mask->size(), std::size_t{N} * N);
        int spread_low = 255, spread_high = 0;
        for (unsigned r = 0; r < N; ++r) {
            for (unsigned c = 0; c < N; ++c) {
                const double p = person_probability(sample(frame, w, h, r, c, 0), sample(frame, w, h, r, c, 1),
                                                    sample(frame, w, h, r, c, 2));
                const int got = (*mask)[r * N + c];
                ASSERT_NEAR(got, p * 255.0, 0.51 + 1e-3) << "row " << r << " column " << c;
                spread_low = std::min(spread_low, got);
                spread_high = std::max(spread_high, got);
            }
        }
        EXPECT_GT(spread_high - spread_low, 100);  // the frame spans most of the mask's range
    }
}

TEST_F(Models, RefusalsAndTheirTexts) {
    const Model person = load("person.onnx");
    const auto frame = gradient(64, 48);
    std::vector<std::uint8_t> short_frame(frame.begin(), frame.end() - 1);
    struct Case {
        const char* name;
        std::expected<std::vector<std::uint8_t>, Error> got;
        std::string text;
    };
    const Case cases[] = {
        {"one byte short", person.person_mask(64, 48, short_frame), "invalid webcam frame"},
        {"zero width", person.person_mask(0, 48, {}), "invalid webcam frame"},
        {"zero height", person.person_mask(64, 0, {}), "invalid webcam frame"},
        {"one class", load("one_class.onnx").person_mask(64, 48, frame), "unexpected webcam mask dimensions"},
        {"flat output", load("flat.onnx").person_mask(64, 48, frame),
         "the model's output is not a four-dimensional float tensor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.got.has_value());
        EXPECT_EQ(c.got.error().to_string(), c.text);
    }
    const auto broken = Model::from_bytes(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, Error::Kind::Load);
    EXPECT_TRUE(broken.error().to_string().starts_with("Loading webcam segmentation model: ")) << broken.error().to_string();
}

TEST_F(Models, OneModelServesSeveralThreads) {
    const Model model = load("person.onnx");
    const auto frame = gradient(320, 180);
    const auto want = model.person_mask(320, 180, frame);
    ASSERT_TRUE(want.has_value());
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 8; ++k) {
                const auto got = model.person_mask(320, 180, frame);
                if (!got || *got != *want) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(ProgramModel, WithoutABuiltInModelEveryCallGivesTheLoadError) {
    if (!embedded_model().empty()) GTEST_SKIP() << "this build carries a segmentation model";
    const auto frame = gradient(16, 16);
    for (int k = 0; k < 3; ++k) {
        const auto mask = person_mask(16, 16, frame);
        ASSERT_FALSE(mask.has_value());
        EXPECT_EQ(mask.error().kind, Error::Kind::NoModel);
        EXPECT_EQ(mask.error().to_string(),
                  "Loading webcam segmentation model: no segmentation model was built into this program");
        // The editor says it in the language of the interface at the time it is shown.
        const struct {
            Language language;
            const char* text;
        } cases[] = {
            {Language::English, "Loading webcam segmentation model: no segmentation model was built into this program"},
            {Language::Ukrainian,
             "Не вдалося завантажити модель сегментації вебкамери: у цю програму не вбудовано моделі сегментації"},
        };
        for (const auto& c : cases) {
            const ThreadLanguage language(c.language);
            EXPECT_EQ(mask.error().localized(), c.text);
        }
    }
}

}  // namespace
}  // namespace orvo::encode::segmentation
