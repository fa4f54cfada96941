#include "orvo_capture/devices.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvo::capture::Devices;
using orvo::capture::gesture_keys::GestureKey;
using orvo::capture::gesture_keys::GestureKeys;
namespace json = orvo::core::json;
namespace core = orvo::core;

// Reads the record from among an enclosing object's keys; gives the keys left over.
std::expected<Devices, std::string> read_enclosed(const std::string& text, std::vector<std::string>* left = nullptr) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error().to_string());
    Devices d;
    if (auto r = orvo::capture::take_devices(value->members(), d); !r) return std::unexpected(r.error().message);
    if (left != nullptr) {
        for (const auto& m : value->members()) left->push_back(m.key);
    }
    return d;
}

Devices with(auto change) {
    Devices d;
    change(d);
    return d;
}

struct ReadCase {
    const char* name;
    const char* text;
    std::optional<Devices> expected;  // none: the read fails
};

TEST(RecordingOptions, ReadsFromAmongTheEnclosingKeys) {
    const ReadCase cases[] = {
        {"empty object gives the defaults", "{}", Devices{}},
        {"draw key alone", R"({"gesture_keys":{"draw":"control"}})",
         with([](Devices& d) { d.gesture_keys.draw = GestureKey::control; })},
        {"gesture key in its one-key object form", R"({"gesture_keys":{"arrow":{"shift":null}}})",
         with([](Devices& d) { d.gesture_keys.arrow = GestureKey::shift; })},
        {"unknown key inside gesture keys is skipped", R"({"gesture_keys":{"tool":"pen","marker":"option"}})",
         with([](Devices& d) { d.gesture_keys.marker = GestureKey::option; })},
        {"gesture keys as a short array", R"({"gesture_keys":["command","control"]})",
         with([](Devices& d) {
             d.gesture_keys.draw = GestureKey::command;
             d.gesture_keys.marker = GestureKey::control;
         })},
        {"gesture keys array longer than four", R"({"gesture_keys":["shift","shift","shift","shift","shift"]})",
         std::nullopt},
        {"gesture key named alt", R"({"gesture_keys":{"draw":"alt"}})", std::nullopt},
        {"gesture key given twice", R"({"gesture_keys":{"draw":"shift","draw":"control"}})", std::nullopt},
        {"record key given twice", R"({"camera":true,"camera":false})", std::nullopt},
        {"number for a boolean", R"({"system_audio":1})", std::nullopt},
        {"identifiers as strings and null", R"({"microphone_id":"mic-7","camera_id":null})",
         with([](Devices& d) { d.microphone_id = "mic-7"; })},
        {"identifier as a number", R"({"camera_id":3})", std::nullopt},
        {"unknown quality name", R"({"quality":"ultra"})", std::nullopt},
        {"names of the enumerations", R"({"quality":"retina60","ink_disappearance":"instant","presenter_mode":"auto"})",
         with([](Devices& d) {
             d.quality = core::CaptureQuality::retina60;
             d.ink_disappearance = core::InkDisappearance::instant;
             d.presenter_mode = core::PresenterMode::auto_;
         })},
        {"automatic zoom in part", R"({"auto_zoom":{"mouse_hold_ms":500}})",
         with([](Devices& d) { d.auto_zoom.mouse_hold_ms = 500; })},
        {"camera background by its mode", R"({"camera_background":{"mode":"color","rgb":[1,2,3]}})",
         with([](Devices& d) { d.camera_background = core::CameraBackground::color({1, 2, 3}); })},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = read_enclosed(c.text);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(RecordingOptions, DefaultsHoldTheTwoTrueFlagsAndTheGestureKeys) {
    const Devices d;
    EXPECT_TRUE(d.click_ripples);
    EXPECT_TRUE(d.typing_zoom);
    EXPECT_FALSE(d.system_audio || d.microphone || d.camera || d.hide_controls || d.live_ink || d.click_sounds);
    EXPECT_EQ(d.gesture_keys, (GestureKeys{GestureKey::option, GestureKey::shift, GestureKey::command, GestureKey::shift}));
    EXPECT_EQ(d.auto_zoom, (core::AutoZoomSettings{200, 2000, 3000}));
    EXPECT_TRUE(d.camera_background.is_original());
}

TEST(RecordingOptions, LeavesOtherKeysToTheEnclosingRecord) {
    std::vector<std::string> left;
    auto d = read_enclosed(R"({"theme":"dark","live_ink":true,"shortcut":{"key":"R"},"quality":"retina"})", &left);
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_TRUE(d->live_ink);
    EXPECT_EQ(d->quality, core::CaptureQuality::retina);
    EXPECT_EQ(left, (std::vector<std::string>{"theme", "shortcut"}));
}

TEST(RecordingOptions, WritesEveryKeyInOrder) {
    auto text = json::to_text(Devices{});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              R"({"auto_zoom":{"max_scale_percent":200,"mouse_hold_ms":2000,"typing_hold_ms":3000},"quality":"standard",)"
              R"("system_audio":false,"microphone":false,"camera":false,"hide_controls":false,"live_ink":false,)"
              R"("gesture_keys":{"draw":"option","marker":"shift","arrow":"command","presenter":"shift"},)"
              R"("ink_disappearance":"fade","click_sounds":false,"click_ripples":true,"typing_zoom":true,)"
              R"("presenter_mode":"off","microphone_id":null,"camera_id":null})");

    Devices transparent;
    transparent.camera_background = core::CameraBackground::transparent();
    auto value = json::to_value(transparent);
    ASSERT_TRUE(value.has_value());
    std::vector<std::string> keys;
    for (const auto& m : value->members()) keys.push_back(m.key);
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys[4], "camera");
    EXPECT_EQ(keys[5], "camera_background");
    EXPECT_EQ(keys[6], "hide_controls");
}

TEST(RecordingOptions, WritesIntoAnEnclosingObjectAsOnItsOwn) {
    Devices d;
    d.camera_id = "cam";
    json::Writer w(json::Layout::Pretty);
    w.begin_object();
    w.key("theme");
    w.string("dark");
    orvo::capture::write_devices(w, d);
    w.end_object();
    auto text = std::move(w).finish();
    ASSERT_TRUE(text.has_value());
    auto enclosed = json::parse(*text);
    auto own = json::to_value(d);
    ASSERT_TRUE(enclosed.has_value() && own.has_value());
    ASSERT_EQ(enclosed->members().size(), 16u);
    for (std::size_t i = 0; i < own->members().size(); ++i) EXPECT_EQ(enclosed->members()[i + 1], own->members()[i]);
    EXPECT_NE(text->find("\n  \"auto_zoom\": {\n    \"max_scale_percent\": 200,"), std::string::npos) << *text;
}

TEST(RecordingOptions, RoundTripsEveryValueOfEachField) {
    std::vector<Devices> records;
    for (int q = 0; q < 3; ++q) records.push_back(with([&](Devices& d) { d.quality = core::CaptureQuality(q); }));
    for (int p = 0; p < 3; ++p) records.push_back(with([&](Devices& d) { d.presenter_mode = core::PresenterMode(p); }));
    for (int k = 0; k < 4; ++k) {
        records.push_back(with([&](Devices& d) {
            d.gesture_keys = {GestureKey(k), GestureKey((k + 1) % 4), GestureKey((k + 2) % 4), GestureKey((k + 3) % 4)};
        }));
    }
    records.push_back(with([](Devices& d) {
        d.system_audio = d.microphone = d.camera = d.hide_controls = d.live_ink = d.click_sounds = true;
        d.click_ripples = d.typing_zoom = false;
        d.ink_disappearance = core::InkDisappearance::instant;
        d.microphone_id = "a";
        d.camera_id = "b";
        d.auto_zoom = {400, 0, 30000};
        d.camera_background = core::CameraBackground::image(orvo::core::SharedText(std::string("QUJD")));
    }));
    for (const Devices& d : records) {
        auto text = json::to_text(d);
        ASSERT_TRUE(text.has_value());
        SCOPED_TRACE(*text);
        auto back = read_enclosed(*text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, d);
    }
}

TEST(GestureKeys, ModifierMasks) {
    const std::pair<GestureKey, std::uint64_t> cases[] = {
        {GestureKey::option, 0x80000}, {GestureKey::shift, 0x20000},
        {GestureKey::command, 0x100000}, {GestureKey::control, 0x40000}};
    for (auto [key, mask] : cases) EXPECT_EQ(orvo::capture::gesture_keys::modifier_mask(key), mask);
}

}  // namespace
