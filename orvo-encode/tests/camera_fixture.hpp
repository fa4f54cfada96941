#pragma once
// Camera and screen movies made by ffmpeg at test time, an opener over them, projects built
// from manifests, and a compositor stand-in that records what it was given.

#include "orvo_encode/composition.hpp"
#include "orvo_encode/webcam.hpp"

#include "movie_fixture.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/run.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvo::encode::testing {

using core::testing::sec;

// The person model of make_segmentation_models.py, made in `dir` and loaded; null with the
// reason in `why` when the script or the load fails.
inline std::unique_ptr<segmentation::Model> make_person_model(const std::filesystem::path& dir, std::string& why) {
    const auto r = orvo::test_support::run({ORVO_PYTHON3, ORVO_MODEL_SCRIPT, dir.string()},
                                            orvo::test_support::Stderr::join);
    if (r.status != 0) {
        why = r.out;
        return nullptr;
    }
    std::ifstream in(dir / "person.onnx", std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto model = segmentation::Model::from_bytes(bytes);
    if (!model) {
        why = model.error().to_string();
        return nullptr;
    }
    return std::make_unique<segmentation::Model>(std::move(*model));
}

// Movies by asset name, opened from a temporary folder.
struct MovieShelf {
    TempDir dir;
    std::map<std::string, std::filesystem::path> movies;

    // A testsrc2 movie of `frames` frames at `rate` per second.
    void add(const std::string& name, const std::string& size, int frames, int rate) {
        movies[name] = make_movie(dir, name, size, frames, rate, {"-g", "5"});
    }

    encode::video::SourceOpener opener() const {
        return [this](std::string_view asset)
                   -> std::expected<std::unique_ptr<encode::video::ByteSource>, encode::MovieError> {
            const auto it = movies.find(std::string(asset));
            if (it == movies.end()) {
                return std::unexpected(encode::MovieError::passed(encode::MovieErrc::project,
                                                                  "no asset " + std::string(asset)));
            }
            return file_source(it->second);
        };
    }

    // Every frame of a movie as RGBA, read by a reader of its own.
    std::vector<std::vector<std::uint8_t>> frames(const std::string& name) const {
        auto reader = encode::testing::open_movie(movies.at(name));
        EXPECT_TRUE(reader.has_value());
        std::vector<std::vector<std::uint8_t>> out;
        if (!reader) return out;
        for (std::size_t i = 0; i < reader->frames().size(); ++i) {
            std::vector<std::uint8_t> rgba(std::size_t{reader->width()} * reader->height() * 4);
            EXPECT_TRUE(reader->read(i, rgba).has_value());
            out.push_back(std::move(rgba));
        }
        return out;
    }
};

inline core::timeline::Project project_of(core::Manifest manifest) {
    auto p = core::timeline::Project::from_manifest(std::move(manifest), "");
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().to_string());
    return std::move(*p);
}

// A compositor stand-in: keeps every call in order and the last pictures it was given, and
// can be told to fail a call once.
struct RecordingTarget : FrameTarget {
    struct Call {
        std::string what;  // "visible", "camera", "mask", "screen", "composite", "capture", "blend"
        Tick t;
        bool flag = false;  // visible: the value; composite: a preview graphic was given
        float weight = 0;
    };
    std::vector<Call> calls;
    bool visible = false;
    std::vector<std::uint8_t> camera, mask, screen;
    std::uint32_t camera_width = 0, camera_height = 0, mask_side = 0;
    std::string fail_once;  // the call that fails next

    std::size_t count(std::string_view what) const {
        std::size_t n = 0;
        for (const Call& c : calls) n += c.what == what;
        return n;
    }

    std::expected<void, CompositorError> maybe_fail(std::string_view what) {
        if (fail_once != what) return {};
        fail_once.clear();
        // Each call fails with a code of the compositor's own.
        if (what == "screen") return std::unexpected(CompositorError::make(CompositorError::Code::screen_frame_length));
        if (what == "camera") return std::unexpected(CompositorError::make(CompositorError::Code::webcam_frame_size));
        return std::unexpected(CompositorError::from(platform::GpuError{platform::GpuErrorKind::Driver, "stand-in"}));
    }

    void set_camera_visible(bool v) override {
        visible = v;
        calls.push_back({"visible", {}, v});
    }
    std::expected<void, CompositorError> upload_camera(std::uint32_t w, std::uint32_t h,
                                                         std::span<const std::uint8_t> rgba) override {
        if (auto r = maybe_fail("camera"); !r) return r;
        calls.push_back({"camera", {}});
        camera.assign(rgba.begin(), rgba.end());
        camera_width = w;
        camera_height = h;
        return {};
    }
    std::expected<void, CompositorError> upload_camera_mask(std::uint32_t side,
                                                              std::span<const std::uint8_t> m) override {
        calls.push_back({"mask", {}});
        mask.assign(m.begin(), m.end());
        mask_side = side;
        return {};
    }
    std::expected<void, CompositorError> upload(std::span<const std::uint8_t> rgba) override {
        if (auto r = maybe_fail("screen"); !r) return r;
        calls.push_back({"screen", {}});
        screen.assign(rgba.begin(), rgba.end());
        return {};
    }
    std::expected<void, CompositorError> composite_with_mask_preview(const core::timeline::Project&, Tick t,
                                                                       const core::Graphic* preview) override {
        calls.push_back({"composite", t, preview != nullptr});
        return {};
    }
    std::expected<void, CompositorError> capture_dissolve_peer() override {
        if (auto r = maybe_fail("capture"); !r) return r;
        calls.push_back({"capture", {}});
        return {};
    }
    std::expected<void, CompositorError> blend_dissolve_peer(float weight) override {
        calls.push_back({"blend", {}, false, weight});
        return {};
    }
};

}  // namespace orvo::encode::testing
