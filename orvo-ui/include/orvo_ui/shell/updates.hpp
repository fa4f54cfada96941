#pragma once
// The update guard: the handshake of every editor frame with the updater
// (a frame may be held back; its end says whether this is a safe moment to
// restart) and the lock on the editor's executable that every running copy
// holds shared and a relaunch must turn exclusive.
//
// Linux builds carry no update framework and no feed key, so the editor's
// guard is "not configured": no menu items, every frame granted, no lock.
// The state machine is whole all the same; a simulated updater (constructed
// explicitly and named so) drives it over a given executable, with the
// framework's decisions called by the one who simulates it.

#include "orvo_core/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvo::ui::shell {

struct UpdateTexts {
    std::string check, automatic, busy, other_copy;
};
// The four texts in the current language.
UpdateTexts update_texts();

class UpdateGuard {
public:
    // Updates not configured: nothing to guard.
    static UpdateGuard not_configured();
    // A stand-in for the update framework over this executable: the file is
    // opened read-only and its shared lock is taken at the next frame start.
    // `redisplay` marks the window for a new frame (a refused relaunch).
    static UpdateGuard simulated_updater(const std::filesystem::path& executable, std::function<void()> redisplay);

    bool configured() const { return configured_; }
    // The item titles and the messages, in the current language.
    void relabel(UpdateTexts texts);
    const UpdateTexts& texts() const { return texts_; }

    // Frame start: false holds the frame back.
    bool begin_editor_frame();
    // Frame end, with whether this is a safe moment to restart.
    void end_editor_frame(bool safe_to_restart);
    // The waiting message, taken once.
    std::optional<std::string> take_restart_message();

    // The framework's questions.
    enum class CheckKind : std::uint8_t { User, Background };
    // Whether a found update may proceed; a refusal carries the busy message
    // (the framework's user-cancelled error).
    std::optional<std::string> refuse_update(CheckKind kind) const;
    // Whether the application may be relaunched now.
    bool may_relaunch();
    // The update cycle ended (a granted relaunch that did not happen is abandoned).
    void update_cycle_ended();

    bool automatic_checks() const { return automatic_; }
    void toggle_automatic() { automatic_ = !automatic_; }

    // For tests and the frame: the lock state.
    bool holds_descriptor() const { return fd_.valid(); }
    bool needs_shared_lock() const { return needs_shared_lock_; }
    bool restarting() const { return restarting_; }

private:
    bool configured_ = false;
    core::UniqueFd fd_;
    bool needs_shared_lock_ = false;
    bool safe_to_restart_ = false;
    bool restarting_ = false;
    bool automatic_ = false;
    std::optional<std::string> restart_message_;
    UpdateTexts texts_;
    std::function<void()> redisplay_;
};

}  // namespace orvo::ui::shell
