// The microphone and camera lists: one listing at a time on a worker, results taken
// without waiting, failures that keep the earlier list, and availability of a chosen
// device; the real listers against a private PulseAudio server and the camera program.

#include "orvo_ui/capture_setup/devices.hpp"

#include "orvo_capture/helper_command.hpp"
#include "orvo_test_support/pulse_fixture.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

using namespace orvo;
using namespace orvo::ui::capture_setup;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

// A lister that waits until the test opens its gate, counting its runs.
struct GatedLister {
    std::shared_ptr<std::promise<DeviceListing>> gate = std::make_shared<std::promise<DeviceListing>>();
    std::shared_future<DeviceListing> result = gate->get_future().share();
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);

    DeviceLister lister() const {
        return [result = result, runs = runs, returned = returned] {
            ++*runs;
            DeviceListing out = result.get();
            returned->store(true);
            return out;
        };
    }
    void open(DeviceListing listing) const { gate->set_value(std::move(listing)); }
};

// Polls until the listing has been taken; its error, if any.
std::optional<core::AppError> poll_until_done(DeviceList& list) {
    for (int i = 0; i < 2000 && list.listing(); ++i) {
        if (auto e = list.poll()) return e;
        if (list.listing()) std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(list.listing()) << "the listing never finished";
    return std::nullopt;
}

const std::vector<DeviceEntry> kTwo{{"mic-a", "Desk microphone"}, {"mic-b", "Headset"}};

TEST(DeviceList, ASecondRefreshWhileOneRunsStartsNothingAndPollNeverWaits) {
    DeviceList list;
    GatedLister gated;
    list.refresh(gated.lister());
    list.refresh(gated.lister());
    for (int i = 0; i < 100 && gated.runs->load() == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(list.poll().has_value());
    EXPECT_TRUE(list.listing()) << "a poll before the end leaves the job in place";
    EXPECT_TRUE(list.entries.empty());
    gated.open(kTwo);
    EXPECT_FALSE(poll_until_done(list).has_value());
    EXPECT_EQ(list.entries, kTwo) << "in the lister's order";
    EXPECT_EQ(gated.runs->load(), 1);
}

TEST(DeviceList, AFailedOrAbnormalListingKeepsTheEarlierListAndIsReportedOnce) {
    Language::activate(Language::English);
    DeviceList list;
    list.refresh([] { return DeviceListing(kTwo); });
    ASSERT_FALSE(poll_until_done(list).has_value());

    list.refresh([] { return DeviceListing(std::unexpected(core::AppError{"cannot start orvo-camera", {"No such file"}})); });
    const auto failed = poll_until_done(list);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->text(), "cannot start orvo-camera: No such file");
    EXPECT_EQ(list.entries, kTwo);
    EXPECT_FALSE(list.poll().has_value()) << "reported once";

    list.refresh([]() -> DeviceListing { throw std::runtime_error("lister broke"); });
    const auto abnormal = poll_until_done(list);
    ASSERT_TRUE(abnormal.has_value());
    EXPECT_EQ(abnormal->message, "Couldn’t list the available devices");
    EXPECT_EQ(list.entries, kTwo);
    Language::activate(Language::Ukrainian);
    list.refresh([]() -> DeviceListing { throw std::runtime_error("lister broke"); });
    EXPECT_EQ(poll_until_done(list)->message, "Не вдалося прочитати список пристроїв");
}

TEST(DeviceList, DroppingAListWhileItsListingRunsLeavesTheWorkerItsOwnState) {
    GatedLister gated;
    {
        DeviceList list;
        list.refresh(gated.lister());
        for (int i = 0; i < 100 && gated.runs->load() == 0; ++i) std::this_thread::sleep_for(2ms);
    }
    gated.open(kTwo);
    for (int i = 0; i < 1000 && !gated.returned->load(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(gated.returned->load());
    std::this_thread::sleep_for(20ms);  // the worker writes its result into its own share and ends
}

struct AvailabilityCase {
    const char* name;
    bool microphone_on;
    std::optional<std::string> microphone_id;
    bool camera_on;
    std::optional<std::string> camera_id;
    bool microphones_listing;  // a microphone listing still runs
    bool expected;
};

TEST(Inputs, AvailableOnlyWhenEveryChosenDeviceOfAnInputThatIsOnIsListed) {
    const std::vector<AvailabilityCase> cases = {
        {"nothing on", false, std::nullopt, false, std::nullopt, false, true},
        {"system microphone", true, std::nullopt, false, std::nullopt, false, true},
        {"listed microphone", true, "mic-b", false, std::nullopt, false, true},
        {"missing microphone", true, "mic-x", false, std::nullopt, false, false},
        {"missing microphone, input off", false, "mic-x", false, std::nullopt, false, true},
        {"listed microphone while listing", true, "mic-a", false, std::nullopt, true, false},
        {"system microphone while listing", true, std::nullopt, false, std::nullopt, true, true},
        {"chosen camera, empty list", false, std::nullopt, true, "cam-1", false, false},
        {"system camera, empty list", false, std::nullopt, true, std::nullopt, false, true},
        {"both listed but the camera is missing", true, "mic-a", true, "cam-1", false, false},
    };
    for (const auto& c : cases) {
        Inputs inputs;
        inputs.microphones.refresh([] { return DeviceListing(kTwo); });
        poll_until_done(inputs.microphones);
        GatedLister gated;
        if (c.microphones_listing) inputs.microphones.refresh(gated.lister());
        capture::Devices d;
        d.microphone = c.microphone_on;
        d.microphone_id = c.microphone_id;
        d.camera = c.camera_on;
        d.camera_id = c.camera_id;
        EXPECT_EQ(inputs.available(d), c.expected) << c.name;
        if (c.microphones_listing) gated.open(kTwo);
        poll_until_done(inputs.microphones);
    }
}

// Exact identifiers: a name equal to the chosen text is no match.
TEST(Inputs, AChosenDeviceIsFoundByItsIdentifierNotItsName) {
    Inputs inputs;
    inputs.cameras.refresh([] { return DeviceListing(std::vector<DeviceEntry>{{"cam-1", "Front"}, {"cam-2", "Front"}}); });
    poll_until_done(inputs.cameras);
    capture::Devices d;
    d.camera = true;
    d.camera_id = "Front";
    EXPECT_FALSE(inputs.available(d));
    d.camera_id = "cam-2";
    EXPECT_TRUE(inputs.available(d));
}

TEST(RealListers, MicrophonesAreTheSoundServersInputsWithoutMonitorsAndNoServerGivesNone) {
    auto pulse = ts::PulseServer::start();
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    Inputs inputs;
    inputs.refresh_microphones();
    ASSERT_FALSE(poll_until_done(inputs.microphones).has_value());
    std::vector<std::string> ids;
    for (const auto& e : inputs.microphones.entries) {
        ids.push_back(e.id);
        EXPECT_FALSE(e.name.empty()) << e.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"orvo_test_mic", "orvo_test_speech"}));

    ts::ScopedEnv none("PULSE_SERVER", "unix:/nonexistent/orvo-no-pulse");
    inputs.refresh_microphones();
    EXPECT_FALSE(poll_until_done(inputs.microphones).has_value()) << "a silent server is no error";
    EXPECT_TRUE(inputs.microphones.entries.empty());
}

TEST(RealListers, CamerasComeFromTheCameraProgramAndItsFailureIsReported) {
    capture::camera::set_helper_folder_for_tests(std::nullopt);  // the helpers beside the build's programs
    {
        ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
        Inputs inputs;
        inputs.refresh_cameras();
        ASSERT_FALSE(poll_until_done(inputs.cameras).has_value());
        EXPECT_EQ(inputs.cameras.entries,
                  (std::vector<DeviceEntry>{{"simulated:test-pattern", "Simulated camera (test pattern)"}}));
        // Without the program: the error names it and where it was looked for, and the list stays.
        ts::TempDir empty;
        capture::camera::set_helper_folder_for_tests(empty.path());
        inputs.refresh_cameras();
        const auto error = poll_until_done(inputs.cameras);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text(), "Не знайдено допоміжної програми orvo-camera: її шукали тут: " +
                                     (empty.path() / "orvo-camera").string() + ". Установіть OrvoPlenk знову.");
        EXPECT_EQ(inputs.cameras.entries.size(), 1u);
    }
    capture::camera::set_helper_folder_for_tests(std::nullopt);
}

}  // namespace
