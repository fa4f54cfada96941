// The tour's gate and the command channel.

#include "orvo_ui/shell/commands.hpp"

namespace orvo::ui::shell {

bool tour_passes(std::uint64_t step, Command c) {
    switch (step) {
        case 0: case 3: case 4: case 5: case 6: case 8: case 9: return true;
        default: break;
    }
    if (step == 2 && (c == Command::RecordScreen || c == Command::PauseRecording || c == Command::ResumeRecording ||
                      c == Command::StopRecording || c == Command::ShowMiniPanel))
        return true;
    return is_language(c) || c == Command::ShowEditor || c == Command::Settings || c == Command::Quit;
}

void CommandChannel::Sender::send(Command c) const {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(c);
    }
    if (wake_) wake_();
}

CommandChannel::CommandChannel() : state_(std::make_shared<Sender::State>()) {}

CommandChannel::Sender CommandChannel::sender(std::function<void()> wake) const {
    Sender s;
    s.state_ = state_;
    s.wake_ = std::move(wake);
    return s;
}

std::optional<Command> CommandChannel::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    const Command c = state_->queue.front();
    state_->queue.pop_front();
    return c;
}

}  // namespace orvo::ui::shell
