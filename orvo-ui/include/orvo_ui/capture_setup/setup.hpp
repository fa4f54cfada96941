#pragma once
// The capture set-up sheet: the modal dialog in which the user chooses what to
// record (a display, a window or a region of a display), the inputs and the
// recording options, and starts the recording. One record holds the sheet's
// whole state; the owner draws it once a frame and acts on what it asks for.

#include "orvo_capture/catalog.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/focus.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_ui/capture_setup/request.hpp"
#include "orvo_ui/capture_setup/devices.hpp"
#include "orvo_ui/capture_setup/gallery.hpp"
#include "orvo_ui/capture_setup/identify.hpp"
#include "orvo_ui/capture_setup/region.hpp"
#include "orvo_ui/permissions/permissions.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvo::ui::capture_setup {

// The sources the sheet offers, with what it asks of them beyond their pictures.
class Catalog : public gallery::SourcePictures {
public:
    virtual std::expected<std::pair<std::uint32_t, std::uint32_t>, capture::Error> capture_size(
        const capture::CaptureTarget& target, core::CaptureQuality quality) const = 0;
    virtual std::optional<std::int32_t> window_owner(std::uint32_t window) const = 0;
    // Whether the desktop's dialog chooses the sources (Wayland): a window card is then no
    // window of a known program to bring forward.
    virtual bool chosen_in_dialog() const { return false; }
};
// The capture engine's catalog.
std::shared_ptr<const Catalog> engine_catalog(capture::SourceCatalog catalog);

using CatalogLoad = std::expected<std::shared_ptr<const Catalog>, capture::Error>;
using CatalogLoader = std::function<CatalogLoad()>;

// Where the sheet gets its sources and learns about screen access.
struct SetupServices {
    CatalogLoader load;                 // none: the capture engine's catalog
    std::function<bool()> screen_access;  // none: the capture engine's answer
    // Whether the desktop records every window whatever the program asks (the Wayland
    // portal's casts); none: the capture engine's answer.
    std::function<bool()> every_window_recorded;
    // The camera listing; none: the camera program's.
    DeviceLister cameras;
    // The main window, hidden while the on-screen region picker runs; none: nothing is hidden.
    tk::Context* window = nullptr;
    // The overlay layer of the display numbers; none: the identify button reports the displays as changed.
    platform::window_layer::Layer* layer = nullptr;
    // The picture dialog of the camera background; none: the background control is not offered.
    platform::FileDialog* file_dialog = nullptr;
};

struct Action {
    struct Cancel {
        friend bool operator==(Cancel, Cancel) = default;
    };
    struct Start {
        RecordingRequest request;
        friend bool operator==(const Start&, const Start&) = default;
    };
    std::variant<Cancel, Start> value;
};

// The last output size the summary computed, with what it was computed for.
struct SizeCache {
    enum class State : std::uint8_t { not_computed, known, failed };
    State state = State::not_computed;
    std::uint32_t width = 0, height = 0;
    capture::CaptureTarget target;
    core::CaptureQuality quality = core::CaptureQuality::standard;
};

class Setup {
public:
    RecordingOptions options;
    std::optional<std::size_t> selected;
    std::string folder_label;
    std::string window_search;
    Inputs inputs;
    gallery::Gallery gallery;
    std::string notice;
    // The region, the drag on its thumbnail, the on-screen picker and the error line.
    region::EditorState editor;
    std::optional<identify::Identification> identification;
    SizeCache size_cache;
    std::optional<capture::focus::WindowFocus> window_focus;
    std::shared_ptr<const Catalog> catalog;
    bool practice = false;
    bool append = false;
    bool screen_access = false;
    // The webcam turned off because the first listing found no camera while it was on from
    // the defaults: the sheet says so until the user turns it on again.
    bool no_camera_found = false;
    // The desktop records every window: hiding OrvoPlenk from the recording cannot be done.
    bool every_window_recorded = false;
    // Whether the editor's region guide was shown over the screen at its last
    // update, and how often it appeared: each appearance lays the sheet out anew.
    bool region_guide_visible = false;
    std::uint64_t layout_generation = 0;

    static Setup create(const CaptureDefaults& defaults, SetupServices services = {});

    Setup(Setup&&) noexcept;
    Setup& operator=(Setup&&) noexcept;
    ~Setup();

    // Once a frame while the sheet is open: polls its jobs and draws it.
    std::optional<Action> show(tk::Context& ctx, permissions::Permissions& permissions);

    std::optional<capture::CaptureTarget> ready_target(const permissions::Access* access) const;
    std::optional<RecordingRequest> ready_request(const capture::CaptureTarget& target) const;
    std::string capture_summary(const std::optional<capture::CaptureTarget>& target);
    // The target of the current choice without the readiness checks.
    std::optional<capture::CaptureTarget> current_target() const;

    // Turns the sheet into a recording added at the end of the project in `folder`.
    void append_to(const std::filesystem::path& folder);

    void select(std::optional<std::size_t> index);
    void restore_source();
    std::vector<std::size_t> visible_sources() const;
    bool loading() const { return loader_ != nullptr; }
    // Starts a new load of the sources, replacing any that runs.
    void start_loader();

    // The scrolling body.
    void fields(tk::Ui& ui, permissions::Permissions& permissions);
    void device_details(tk::Ui& ui);
    void more_options(tk::Ui& ui);

private:
    struct Loader;
    Setup() = default;
    std::uint64_t laid_out_generation_ = 0;
    void poll_jobs(tk::Context& ctx, const permissions::Access* access);
    std::optional<Action> draw(tk::Context& ctx, permissions::Permissions& permissions, bool& close);
    void choose_card(tk::Context& ctx, std::size_t index);
    void clear_pictures();

    SetupServices services_;
    std::shared_ptr<Loader> loader_;
    bool suspended_ = false;
    // The webcam is on from the defaults and the first camera listing has not ended.
    bool camera_from_defaults_ = false;
};

}  // namespace orvo::ui::capture_setup
