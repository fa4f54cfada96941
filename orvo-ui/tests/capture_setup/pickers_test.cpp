// The recording option pickers and the device drop-downs in a window of the toolkit on
// Xvfb, driven by injected pointer input; what they show is read from the widget record,
// the draw data and the frame's pixels.

#include "setup_testing.hpp"

#include "orvo_ui/capture_setup/devices.hpp"
#include "orvo_ui/capture_setup/pickers.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <future>
#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace cs = capture_setup;
using tk::Rect;
using tk::Vec2;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));


// A column of this width at the window's top left.
std::function<void(tk::Ui&)> in_column(float width, std::function<void(tk::Ui&)> body) {
    return [width, body = std::move(body)](tk::Ui& ui) {
        tk::Ui col = ui.child_at(ui.next_position(), width, tk::Layout::TopDown);
        body(col);
    };
}

TEST(ModePicker, TheCurrentModeAloneIsSelectedAndAClickPicksAnother) {
    English english;
    Screen s;
    cs::Mode mode = cs::Mode::region;
    auto draw = in_column(400, [&](tk::Ui& ui) { cs::mode_picker(ui, mode); });
    s.frame(draw);
    s.frame(draw);
    for (const auto& [label, selected] : {std::pair{"Screen", false}, std::pair{"Window", false}, std::pair{"Region", true}}) {
        const auto* b = find(s, label);
        ASSERT_NE(b, nullptr) << label;
        EXPECT_EQ(b->selected, selected) << label;
    }
    s.click(middle(*find(s, "Window")), draw);
    EXPECT_EQ(mode, cs::Mode::window);
    s.frame(draw);
    EXPECT_TRUE(find(s, "Window")->selected);
    EXPECT_FALSE(find(s, "Region")->selected);
}

TEST(StartTimer, PresetsCloseTheListTheCustomFieldKeepsItOpenAndStaysWithin0And60) {
    English english;
    Screen s({640, 480});
    std::uint64_t delay = 7;
    tk::Response response;
    auto draw = in_column(300, [&](tk::Ui& ui) {
        design::select_field(ui, Text{"Затримка старту", "Start delay"}, [&](tk::Ui& f, tk::ComboBox& combo) {
            response = cs::start_timer(f, combo, delay);
            return response;
        });
    });
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(find(s, "7 s"), nullptr) << "a typed delay shows its seconds";
    s.click(middle(*find(s, "7 s")), draw);
    s.frame(draw);
    for (const char* preset : {"Immediately", "3 s", "5 s", "10 s"}) {
        const auto* e = find(s, preset);
        ASSERT_NE(e, nullptr) << preset;
        EXPECT_FALSE(e->selected) << "no preset is 7: " << preset;
    }
    // The custom field dragged far right stops at 60, far left at 0; the list stays open.
    const auto* field = find(s, "Custom delay");
    ASSERT_NE(field, nullptr);
    const tk::AccessInfo f = *field;
    s.drag(middle(f), {middle(f).x + 400, middle(f).y}, draw, 6);
    EXPECT_EQ(delay, 60u);
    s.frame(draw);
    EXPECT_NE(find(s, "3 s"), nullptr) << "dragging the field keeps the list open";
    s.clock().advance(1.0);  // not a double click, which would turn the field into text
    s.drag(middle(f), {middle(f).x - 400, middle(f).y}, draw, 6);
    EXPECT_EQ(delay, 0u);
    s.frame(draw);
    ASSERT_NE(find(s, "5 s"), nullptr);
    EXPECT_TRUE(find(s, "Immediately")->selected);
    // A preset sets the delay and closes the list.
    s.click(middle(*find(s, "5 s")), draw);
    EXPECT_EQ(delay, 5u);
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(find(s, "Custom delay"), nullptr) << "closed after a preset";
    EXPECT_NE(find(s, "5 s"), nullptr) << "the closed box shows the choice";

    Language::activate(Language::Ukrainian);
    for (const auto& [seconds, text] : {std::pair<std::uint64_t, const char*>{0, "Одразу"}, {7, "7 с"}}) {
        delay = seconds;
        s.frame(draw);
        EXPECT_NE(find(s, text), nullptr) << text;
    }
}

TEST(AutoStop, ManualWhenAbsentAndAChoiceSetsTheSecondsAndCloses) {
    English english;
    Screen s;
    std::optional<std::uint64_t> limit;
    auto draw = in_column(300, [&](tk::Ui& ui) {
        design::select_field(ui, Text{"Автозупинка", "Auto-stop"},
                             [&](tk::Ui& f, tk::ComboBox& combo) { return cs::auto_stop(f, combo, limit); });
    });
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(find(s, "Manual"), nullptr);
    s.click(middle(*find(s, "Manual")), draw);
    s.frame(draw);
    const auto manual = all_named(s, "Manual");
    ASSERT_EQ(manual.size(), 2u) << "the closed box and the first entry";
    const auto entry = manual[0].role == tk::AccessRole::Button ? manual[0] : manual[1];
    EXPECT_EQ(entry.role, tk::AccessRole::Button);
    EXPECT_TRUE(entry.selected);
    for (const char* t : {"3 s", "5 s", "10 s", "30 s", "60 s", "120 s"}) EXPECT_NE(find(s, t), nullptr) << t;
    s.click(middle(*find(s, "30 s")), draw);
    EXPECT_EQ(limit, std::optional<std::uint64_t>(30));
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(find(s, "120 s"), nullptr) << "closed";
    EXPECT_NE(find(s, "30 s"), nullptr);
}

TEST(RecordingFormat, ThreeColumnsFrom535PointsElseTheQualityOnItsOwnRow) {
    English english;
    Screen s({800, 400});
    RecordingOptions options;
    options.devices.quality = core::CaptureQuality::retina60;
    options.start_delay = 3;
    options.limit = 10;
    ts::ContactSheet sheet("orvo-ui-capture-setup-format");
    for (const float width : {534.0f, 535.0f}) {
        auto draw = in_column(width, [&](tk::Ui& ui) { cs::recording_format(ui, options); });
        s.frame(draw);
        s.frame(draw);
        sheet.add("format at " + std::to_string(int(width)), s.image());
        const auto* quality = find(s, "Retina · 60 fps");
        const auto* delay = find(s, "3 s");
        const auto* stop = find(s, "10 s");
        ASSERT_TRUE(quality && delay && stop) << width;
        EXPECT_EQ(delay->min.y, stop->min.y) << width;
        EXPECT_LT(delay->max.x, stop->min.x) << width;
        if (width < cs::kFormatColumns) {
            EXPECT_LT(quality->max.y, delay->min.y) << "the quality above the other two";
            EXPECT_NEAR(quality->max.x - quality->min.x, width, 0.5f);
        } else {
            EXPECT_EQ(quality->min.y, delay->min.y) << "all three in one row";
            EXPECT_LT(quality->max.x, delay->min.x);
        }
    }
}

TEST(QualityPicker, TheThreeQualitiesInOrderAndAChoiceSetsIt) {
    English english;
    Screen s;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    auto draw = in_column(300, [&](tk::Ui& ui) {
        design::select_field(ui, Text{"Якість запису", "Recording quality"},
                             [&](tk::Ui& f, tk::ComboBox& combo) { return cs::quality_picker(f, combo, quality); });
    });
    s.frame(draw);
    s.frame(draw);
    s.click(middle(*find(s, "1080p · 30 fps")), draw);
    s.frame(draw);
    const auto* retina = find(s, "Retina · 30 fps");
    const auto* retina60 = find(s, "Retina · 60 fps");
    ASSERT_TRUE(retina && retina60);
    EXPECT_LT(retina->max.y, retina60->min.y + 1);
    s.click(middle(*retina), draw);
    EXPECT_EQ(quality, core::CaptureQuality::retina);
}

// The icon glyph's vertices among the last frame's draw data inside `area`.
int icon_vertices(Screen& s, std::uint16_t code, const Rect& area) {
    ImFont* font = s.ctx().font({15, design::kLucide});
    const ImFontGlyph* g = font ? font->FindGlyphNoFallback(ImWchar(code)) : nullptr;
    if (g == nullptr) return -1;
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.uv.x == g->U0 && v.uv.y == g->V0 && area.contains({v.pos.x, v.pos.y})) ++n;
    return n;
}

TEST(InputSwitch, TheIconFrom180PointsTheTrackAndKnobShowTheStateAndEachClickIsAChange) {
    English english;
    Screen s;
    bool flag = false;
    tk::Response response;
    float width = 179;
    auto draw = [&](tk::Ui& ui) {
        tk::Ui col = ui.child_at(ui.next_position(), width, tk::Layout::TopDown);
        response = cs::input_switch(col, design::Icon{0xE118}, Text{"Мікрофон", "Microphone"}, flag);
    };
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(response.rect.height(), 36);
    EXPECT_EQ(response.rect.width(), 179);
    EXPECT_EQ(icon_vertices(s, 0xE118, response.rect), 0) << "no icon under 180 points";
    width = 180;
    s.frame(draw);
    s.frame(draw);
    EXPECT_GT(icon_vertices(s, 0xE118, response.rect), 0);
    const auto* record = find(s, "Microphone");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->role, tk::AccessRole::Toggle);
    EXPECT_EQ(record->on, std::optional<bool>(false));

    // The switch: 25 x 15 at the right end; the knob 7.5 points inside the track's end.
    const float right = response.rect.max.x - s.ctx().style().spacing.button_padding.x;
    const float cy = response.rect.center().y;
    const Vec2 left_knob{right - 25 + 7.5f, cy}, right_knob{right - 7.5f, cy};
    s.move_to({5, 300});
    s.frame(draw);
    EXPECT_TRUE(ts::pixel_near(s.at(left_knob), 0xFFFFFF, 10)) << "off: the knob at the left end";
    EXPECT_FALSE(ts::pixel_near(s.at(right_knob), 0xFFFFFF, 40));
    EXPECT_FALSE(ts::pixel_near(s.at(right_knob), 0xC43E29, 10)) << "off: not the accent";

    std::vector<bool> changes;
    const Vec2 at = response.rect.center();
    for (int i = 0; i < 2; ++i) {
        s.move_to(at);
        s.frame(draw);
        s.press(at);
        s.frame(draw);
        s.release(at);
        s.frame(draw);
        changes.push_back(response.changed);
        if (i == 0) {
            EXPECT_TRUE(flag);
            s.move_to({5, 300});
            s.frame(draw);
            EXPECT_TRUE(ts::pixel_near(s.at(right_knob), 0xFFFFFF, 10)) << "on: the knob at the right end";
            EXPECT_TRUE(ts::pixel_near(s.at({right_knob.x - 12, cy}), 0xC43E29, 10)) << "on: the accent track";
            EXPECT_EQ(find(s, "Microphone")->on, std::optional<bool>(true));
        }
    }
    EXPECT_FALSE(flag) << "two clicks give the first state back";
    EXPECT_EQ(changes, (std::vector<bool>{true, true}));
}

TEST(InputSwitches, ThreeEqualColumnsAndAnAbsentItemLeavesItsColumnEmpty) {
    English english;
    Screen s({800, 200});
    ts::ContactSheet sheet("orvo-ui-capture-setup");
    capture::Devices devices;
    auto items = cs::input_items(devices);
    items[1].reset();
    auto draw = in_column(600, [&](tk::Ui& ui) { cs::switches(ui, items); });
    s.frame(draw);
    s.frame(draw);
    const auto* audio = find(s, "System audio");
    const auto* webcam = find(s, "Webcam");
    ASSERT_TRUE(audio && webcam);
    EXPECT_EQ(find(s, "Microphone"), nullptr);
    const float gap = s.ctx().style().spacing.item_spacing.x;
    EXPECT_NEAR(audio->max.x - audio->min.x, (600 - 2 * gap) / 3, 0.5f);
    EXPECT_NEAR(webcam->min.x - audio->min.x, 2 * (600 - 2 * gap) / 3 + 2 * gap, 0.5f);
    s.click(middle(*webcam), draw);
    EXPECT_TRUE(devices.camera);
    EXPECT_FALSE(devices.system_audio);
    s.move_to({700, 190});
    s.frame(draw);
    sheet.add("switches: system audio off, no microphone, webcam on", s.image());
}

std::optional<core::AppError> settle(cs::DeviceList& list) {
    for (int i = 0; i < 2000 && list.listing(); ++i) {
        if (auto e = list.poll()) return e;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(DevicePickers, FindingDevicesUnavailableDevicesAndTheSystemEntry) {
    English english;
    Screen s({800, 400});
    cs::Inputs inputs;
    capture::Devices devices;
    devices.microphone = true;
    devices.microphone_id = "mic-a";
    devices.camera = true;
    devices.camera_id = "cam-gone";
    inputs.cameras.refresh([] {
        return cs::DeviceListing(std::vector<cs::DeviceEntry>{{"cam-1", "Front"}, {"cam-2", "Front"}});
    });
    settle(inputs.cameras);
    // The microphone listing is held open: its field is disabled and says so.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    inputs.microphones.refresh([opened] {
        opened.wait();
        return cs::DeviceListing(std::vector<cs::DeviceEntry>{{"mic-a", "Desk microphone"}});
    });
    auto draw = in_column(600, [&](tk::Ui& ui) { inputs.device_pickers(ui, devices); });
    s.frame(draw);
    s.frame(draw);
    const auto* finding = find(s, "Microphone · finding devices…");
    ASSERT_NE(finding, nullptr);
    const auto* unavailable = find(s, "Device unavailable — choose another");
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(finding->min.y, unavailable->min.y) << "side by side from 400 points";
    EXPECT_FALSE(inputs.available(devices));
    s.click(middle(*finding), draw);
    EXPECT_EQ(find(s, "System microphone"), nullptr) << "a disabled field opens nothing";

    gate->set_value();
    settle(inputs.microphones);
    s.frame(draw);
    EXPECT_NE(find(s, "Desk microphone"), nullptr);

    // Two cameras of one name are two entries; each stores its own identifier.
    s.click(middle(*find(s, "Device unavailable — choose another")), draw);
    s.frame(draw);
    const auto fronts = all_named(s, "Front");
    ASSERT_EQ(fronts.size(), 2u);
    s.click(middle(fronts[1]), draw);
    EXPECT_EQ(devices.camera_id, std::optional<std::string>("cam-2"));
    EXPECT_TRUE(inputs.available(devices));
    s.frame(draw);
    s.click(middle(*find(s, "Front")), draw);
    s.frame(draw);
    ASSERT_NE(find(s, "System camera"), nullptr);
    s.click(middle(*find(s, "System camera")), draw);
    EXPECT_FALSE(devices.camera_id.has_value());
    EXPECT_TRUE(inputs.available(devices));
    s.frame(draw);
    EXPECT_NE(find(s, "System camera"), nullptr) << "the closed box shows the system entry";

    // Narrower than 400 points: one under the other.
    auto narrow = in_column(399, [&](tk::Ui& ui) { inputs.device_pickers(ui, devices); });
    s.frame(narrow);
    s.frame(narrow);
    ASSERT_TRUE(find(s, "Desk microphone") && find(s, "System camera"));
    EXPECT_LT(find(s, "Desk microphone")->max.y, find(s, "System camera")->min.y);
}

}  // namespace
}  // namespace orvo::ui::testing
