// The update guard's frame handshake and executable lock.

#include "orvo_ui/shell/updates.hpp"

#include "texts.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace orvo::ui::shell {

UpdateTexts update_texts() {
    return {std::string(texts::update_check.get()), std::string(texts::update_automatic.get()),
            std::string(texts::update_busy.get()), std::string(texts::update_other_copy.get())};
}

UpdateGuard UpdateGuard::not_configured() { return UpdateGuard{}; }

UpdateGuard UpdateGuard::simulated_updater(const std::filesystem::path& executable, std::function<void()> redisplay) {
    UpdateGuard g;
    g.configured_ = true;
    g.fd_ = core::UniqueFd(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    g.needs_shared_lock_ = g.fd_.valid();
    g.redisplay_ = std::move(redisplay);
    return g;
}

void UpdateGuard::relabel(UpdateTexts texts) { texts_ = std::move(texts); }

bool UpdateGuard::begin_editor_frame() {
    safe_to_restart_ = false;
    if (restarting_) return false;
    if (needs_shared_lock_) {
        if (::flock(fd_.get(), LOCK_SH | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return false;
            // Another fault: this run goes without the guard between copies.
            fd_.reset();
        }
        needs_shared_lock_ = false;
    }
    return true;
}

void UpdateGuard::end_editor_frame(bool safe_to_restart) { safe_to_restart_ = safe_to_restart; }

std::optional<std::string> UpdateGuard::take_restart_message() { return std::exchange(restart_message_, std::nullopt); }

std::optional<std::string> UpdateGuard::refuse_update(CheckKind kind) const {
    if (kind == CheckKind::Background && !safe_to_restart_) return texts_.busy;
    return std::nullopt;
}

bool UpdateGuard::may_relaunch() {
    if (restarting_) return true;
    std::string message = texts_.busy;
    if (safe_to_restart_ && fd_.valid() && !needs_shared_lock_) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            restarting_ = true;
            return true;
        }
        // The failed conversion may have given up the shared lock.
        needs_shared_lock_ = true;
        message = texts_.other_copy;
    }
    restart_message_ = std::move(message);
    if (redisplay_) redisplay_();
    return false;
}

void UpdateGuard::update_cycle_ended() {
    if (!restarting_) return;
    restarting_ = false;
    needs_shared_lock_ = true;
}

}  // namespace orvo::ui::shell
