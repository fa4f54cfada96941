#pragma once
// The editor's command set, the palette's order of it, the places navigation
// leads to, the tour's gate on commands, and the channel over which menus
// hand commands to the frame loop.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvo::ui::capture_setup {
struct RecordingRequest;
}

namespace orvo::ui::shell {

enum class Command : std::uint8_t {
    UseUkrainian, UseEnglish, OpenProject, BackToHome, Save, ToggleInspector, KeyboardShortcuts, McpSetup, Tour,
    Undo, Redo, SplitAtPlayhead, CommandMenu, ImportVideo, StitchProjects, RedactArea, BlurArea, SpotlightArea,
    RecordScreen, RecordAtEnd, PauseRecording, ResumeRecording, StopRecording, BrowserRecording, ShowEditor,
    ShowMiniPanel, Settings, Export, CopyFrame, SavePng, Quit,
};
inline constexpr std::size_t kCommandCount = 31;

// The palette's entries, in the order it lists them.
inline constexpr std::array<Command, 23> kPaletteOrder{
    Command::ImportVideo, Command::BrowserRecording, Command::StitchProjects, Command::OpenProject, Command::Save,
    Command::SavePng, Command::SplitAtPlayhead, Command::RedactArea, Command::BlurArea, Command::SpotlightArea,
    Command::ToggleInspector, Command::Undo, Command::Redo, Command::CopyFrame, Command::Export,
    Command::RecordScreen, Command::RecordAtEnd, Command::Settings, Command::ShowMiniPanel,
    Command::KeyboardShortcuts, Command::McpSetup, Command::Tour, Command::BackToHome,
};

constexpr bool is_language(Command c) { return c == Command::UseUkrainian || c == Command::UseEnglish; }

// Whether the tour, at this step (0: not running), lets the command through.
bool tour_passes(std::uint64_t step, Command c);

// Where navigation leads.
struct Destination {
    enum class Kind : std::uint8_t { Open = 0, Import = 1, Stitch = 2, Record = 3, Home = 4, Project = 5, Quit = 6 };
    Kind kind = Kind::Home;
    std::filesystem::path folder;  // for Project; for Record the new recording's folder
    std::shared_ptr<const capture_setup::RecordingRequest> request;  // for Record: what to record

    static Destination open() { return {Kind::Open, {}, {}}; }
    static Destination import_movie() { return {Kind::Import, {}, {}}; }
    static Destination stitch() { return {Kind::Stitch, {}, {}}; }
    static Destination record(std::filesystem::path folder) { return {Kind::Record, std::move(folder), {}}; }
    static Destination record_request(std::shared_ptr<const capture_setup::RecordingRequest> request) {
        return {Kind::Record, {}, std::move(request)};
    }
    static Destination home() { return {Kind::Home, {}, {}}; }
    static Destination project(std::filesystem::path folder) { return {Kind::Project, std::move(folder), {}}; }
    static Destination quit() { return {Kind::Quit, {}, {}}; }
    bool operator==(const Destination&) const = default;
};

// An unbounded channel of commands with any number of senders; each send
// runs the wake-up (a repaint request) after the command is queued.
class CommandChannel {
public:
    class Sender {
    public:
        void send(Command c) const;

    private:
        friend class CommandChannel;
        struct State;
        std::shared_ptr<State> state_;
        std::function<void()> wake_;
    };

    CommandChannel();
    Sender sender(std::function<void()> wake) const;
    // The next command without waiting; none when the channel is empty.
    std::optional<Command> try_receive();

private:
    std::shared_ptr<Sender::State> state_;
};

struct CommandChannel::Sender::State {
    std::mutex mutex;
    std::deque<Command> queue;
};

}  // namespace orvo::ui::shell
