#pragma once
// What the timeline tests on Xvfb share: a session over a bundle written by
// the test (its compositor made on the headless context) and lookups in the
// widget record of the last frame.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvo::ui::testing {

class TimelineSession : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    // The session's compositor goes with its own context current.
    void TearDown() override {
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    // A 10-frames-a-second screen movie as long as the recording, the
    // manifest and the telemetry lines.
    clip::Clip& open(const core::Manifest& m, const std::string& telemetry = "") {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.manifest(m);
        b.dir.write("telemetry.jsonl", telemetry);
        EXPECT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        return *session;
    }
    clip::testing::Bundle b;
    std::optional<clip::Clip> session;
};

// The last record of the frame with this label, none when the frame drew none.
inline const tk::AccessInfo* find_last(Screen& s, const std::string& label) {
    const tk::AccessInfo* found = nullptr;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) found = &a;
    return found;
}

}  // namespace orvo::ui::testing
