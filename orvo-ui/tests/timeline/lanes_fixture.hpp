#pragma once
// The timeline lanes in a test window over a session on a bundle written by
// the test: the frame drawn as the editor's timeline panel draws it, a pending
// change committed in every frame without a held button, and the input and
// lookup helpers the timeline tests share.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/timeline/lanes.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvo::ui::testing {

struct Timeline {
    explicit Timeline(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    bool playing = true;
    bool seeked = false;
    bool go_to_start = false;
    std::string error;
    std::function<void(tk::Ui&)> before;  // drawn above the lanes
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.spacing().item_spacing = {4, 2};
            if (before) before(ui);
            const float zoom0 = clip.zoom_factor;
            if (auto r = timeline::lanes(ui, clip, playing, seeked, std::exchange(go_to_start, false), zoom0); !r)
                error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
};

// The first widget of the last frame with this accessible name.
inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }

using clip::testing::undo;

// A drag with the primary button from `from` to `to` in a few frames.
inline void drag(Screen& s, tk::Vec2 from, tk::Vec2 to, const std::function<void(tk::Ui&)>& draw) { s.drag(from, to, draw); }

// A 6 s movie, 64 x 36 at 10 frames per second, whose colour changes every
// second (second k: kSecondColours[k]), written into the bundle as `name`.
inline constexpr std::array<std::uint32_t, 6> kSecondColours{0xC81E1E, 0x1EB43C, 0x2846C8, 0xDCC828, 0x7828B4, 0xE67814};

inline void second_colour_movie(const clip::testing::Bundle& b, const std::string& name = "screen.mp4") {
    encode::testing::Args args;
    std::string filter;
    for (std::size_t k = 0; k < kSecondColours.size(); ++k) {
        args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("color=c=0x{:06X}:s=64x36:r=10:d=1", kSecondColours[k])});
        filter += fmt::format("[{}]", k);
    }
    filter += fmt::format("concat=n={}:v=1:a=0", kSecondColours.size());
    args.insert(args.end(), {"-filter_complex", filter, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                             "-g", "10", b.dir.file(name)});
    ASSERT_TRUE(encode::testing::ffmpeg(args));
}

// A colour darkened by the thumbnails' tint of 190 / 255.
inline std::uint32_t tinted(std::uint32_t rgb) {
    auto ch = [&](int shift) { return std::uint32_t(std::lround(double((rgb >> shift) & 0xFF) * 190 / 255)); };
    return (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// A session over a bundle with a 64 x 48 screen movie at 10 frames per second
// and the lanes drawing it.
class LanesTest : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    // The session's compositor goes with its own context current (the window is gone by now).
    void TearDown() override {
        tl.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    void open(const core::Manifest& m) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.manifest(m);
        // The session's compositor is made on its own context, whichever window drew last.
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        tl.emplace(*session);
    }
    clip::testing::Bundle b;
    std::optional<clip::Clip> session;
    std::optional<Timeline> tl;
};

}  // namespace orvo::ui::testing
