#pragma once
// The editor's one view of the five permissions a recording may need: their
// states read on a background thread (never on the interface's), the
// requests the program has made (kept across runs in the user defaults), the
// rows that the settings dialog, the capture set-up screen and the start-up
// permission guide show, and the guide itself.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/permissions.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/app_storage.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvo::ui::permissions {

using capture::permissions::Access;
using capture::permissions::Permission;
using capture::permissions::Status;

inline constexpr std::array<Permission, 5> kAll{Permission::screen_recording, Permission::input_monitoring,
                                               Permission::accessibility, Permission::microphone, Permission::camera};

struct Descriptor {
    Text title;
    Text purpose;
    std::string_view anchor;  // names the permission in the user-defaults keys
};
const Descriptor& descriptor(Permission permission);
Status status_of(const Access& access, Permission permission);

// Where the states come from and where requests go.
class AccessSource {
public:
    virtual ~AccessSource() = default;
    virtual Access check() = 0;
    // The request's error text, if it failed.
    virtual std::expected<void, std::string> request(Permission permission) = 0;
};
// The capture engine's readers and requests.
std::shared_ptr<AccessSource> system_access();

// The two grants a fresh copy of `executable` sees ("--check-recording-access"
// prints a JSON array of two booleans): both false when it cannot be run,
// ends with another status or prints anything else.
std::array<bool, 2> fresh_process_grants(const std::filesystem::path& executable);
std::optional<std::array<bool, 2>> read_grants(std::string_view output);

// The result of one background check.
struct Check {
    std::optional<std::string> request_error;
    Access access;
    std::array<bool, 2> helper_grants{false, false};  // screen recording, input monitoring
};

enum class Guide : std::uint8_t { unseen, open, dismissed };

inline constexpr std::string_view kGuideDismissedKey = "orvoplenk.permissions.guide.v1.dismissed";
std::string requested_key(Permission permission);
// The permissions whose requested key is true.
std::set<Permission> requested_set(const platform::UserDefaults& defaults);

class Permissions {
public:
    struct Job;

    std::string error;                // shown under the rows; empty: none
    std::optional<double> next_check;  // on the interface's clock
    std::set<Permission> requested;
    std::array<bool, 2> helper_grants{false, false};
    bool guide_prompted = false;
    bool was_focused = false;
    Guide guide = Guide::unseen;
    std::optional<Access> access;

    // Reads the guide's and the requests' keys from `defaults` (none: nothing
    // kept) and starts the first check at once. `executable` is the program
    // whose fresh copy is asked for the two grants; empty: none is asked.
    // `repaint` may be called from the check's thread (and after the editor
    // is gone, so it must outlive it or be safe to call then).
    static Permissions load(tk::Context& ctx, platform::UserDefaults* defaults, std::shared_ptr<AccessSource> source,
                            std::filesystem::path executable, std::function<void()> repaint);

    Permissions(Permissions&&) noexcept;
    Permissions& operator=(Permissions&&) noexcept;
    ~Permissions();

    // Starts one check (asking for `request` first); nothing while one runs.
    void refresh(tk::Context& ctx, std::optional<Permission> request = std::nullopt);
    bool checking() const { return worker_ != nullptr; }
    // Once a frame before drawing: takes a finished check and re-checks when the window regains the focus.
    void poll(tk::Context& ctx);

    // The settings dialog's privacy section.
    void settings_rows(tk::Ui& ui);
    // What blocks a recording with these choices.
    void recording_blockers(tk::Ui& ui, const capture::Devices& devices);
    // Once, while the guide is unseen and the first check has answered: opens
    // it when a recording lacks what it needs, else keeps it closed for this
    // run (nothing is written).
    void decide_guide(bool typing_zoom);
    // The start-up guide, while it is open; `typing_zoom` adds accessibility.
    void show_guide(tk::Context& ctx, bool typing_zoom);
    // One permission's row.
    void row(tk::Ui& ui, Permission permission, Status status);
    void recheck_button(tk::Ui& ui);

    // Whether the guide has what a recording needs.
    bool ready(bool typing_zoom) const;
    // Whether the row waits for a restart of the program to take a grant the system gave.
    bool waiting_for_restart(Permission permission) const;

private:
    Permissions() = default;
    void periodic(tk::Context& ctx);
    void write_key(const std::string& key);

    platform::UserDefaults* defaults_ = nullptr;
    std::function<void()> repaint_;
    std::shared_ptr<AccessSource> source_;
    std::filesystem::path executable_;
    std::shared_ptr<Job> worker_;
};

// The guide's card inside its sheet: its rows, the message and the footer button; whether it asked to close.
bool guide_card(tk::Ui& ui, Permissions& permissions, bool typing_zoom, bool ready);

}  // namespace orvo::ui::permissions
