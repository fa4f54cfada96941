// The status item itself: the tray icon with its title, picture and menu,
// brought up to date once per frame. The StatusNotifierItem is served whenever
// the session bus can be reached; while no StatusNotifierWatcher is on the bus
// the XEmbed icon of a system tray stands beside it, and it goes when a watcher
// appears (a tray started after the editor, a restarted panel) and comes back
// when the watcher leaves.

#include "pictures.hpp"

#include "orvo_ui/toolkit/app.hpp"

namespace orvo::ui::status_item {

namespace {

constexpr int kMarkSize = 18;
constexpr std::string_view kHeader = "OrvoPlenk";

// A phase as far as the menu cares: its kind, and for the countdown its value.
struct PhaseKey {
    capture::session::Phase::Kind kind;
    std::int64_t countdown = 0;
    bool operator==(const PhaseKey&) const = default;
};

std::optional<PhaseKey> key_of(const std::optional<Recording>& r) {
    if (!r) return std::nullopt;
    return PhaseKey{r->phase, r->phase == capture::session::Phase::Countdown ? r->countdown_seconds : 0};
}

// The menu as the desktop's host draws it: the disabled header, then the command
// items, with the separators of the drawn menu.
std::vector<platform::status_notifier::MenuEntry> menu_entries(const View& view) {
    std::vector<platform::status_notifier::MenuEntry> out;
    out.push_back({view.title, false, false, true, kItems.size()});
    for (std::size_t i = 0; i < view.items.size(); ++i) {
        const Item& item = view.items[i];
        if (separator_before(item.command)) out.push_back({"", true, true, true, kItems.size()});
        out.push_back({item.text, false, item.enabled, item.shown, i});
    }
    return out;
}

}  // namespace

struct StatusBar::State {
    std::unique_ptr<platform::tray::Icon> icon;
    std::unique_ptr<platform::status_notifier::Item> notifier;
    // How an XEmbed icon is made again when the watcher leaves.
    platform::tray::Options icon_options;
    platform::tray::Picture mark;
    // The last refresh: never (outer none), no recording (inner none), or a phase.
    std::optional<std::optional<PhaseKey>> last_phase;
    std::optional<Language> last_language;
    std::string title;
    View view;
    platform::tray::Picture picture;
    std::optional<int> length;
};

std::expected<StatusBar, core::AppError> StatusBar::create(std::function<void(shell::Command)> send) {
    // 1. The item belongs to the GUI thread.
    if (!tk::on_main_thread()) return std::unexpected(core::AppError{std::string(kMainThreadRequired), {}});
    auto state = std::make_unique<State>();
    auto mark = mark_picture(kMarkSize);
    if (!mark) return std::unexpected(std::move(mark.error()));
    state->mark = std::move(*mark);
    // The header reads the product name until the first refresh.
    state->view.title = std::string(kHeader);
    platform::tray::Options options;
    options.title = std::string(kHeader);
    options.class_name = kAutosaveName;
    options.chosen = [send = std::move(send)](std::size_t id) {
        if (id < kItems.size() && send) send(kItems[id]);
    };
    // Without a session bus there is no StatusNotifierItem; without a display no XEmbed icon.
    if (auto item = platform::status_notifier::Item::open({kAutosaveName, options.title, options.chosen}))
        state->notifier = std::move(*item);
    state->icon_options = options;
    if (!state->notifier || !platform::status_notifier::watcher_present()) {
        if (auto icon = platform::tray::Icon::open(std::move(options))) state->icon = std::move(*icon);
    }
    StatusBar bar(std::move(state));
    bar.refresh(std::nullopt);
    return bar;
}

namespace {

void send_menu(StatusBar::State& s) {
    if (s.notifier) s.notifier->set_menu(menu_entries(s.view));
    if (s.icon) {
        Menu menu = menu_picture(s.view);
        s.icon->set_menu(std::move(menu.picture), std::move(menu.rows));
    }
}

void send_picture_and_title(StatusBar::State& s) {
    if (s.notifier) {
        s.notifier->set_picture(s.picture);
        s.notifier->set_title(s.title);
    }
    if (s.icon) {
        s.icon->set_picture(s.picture);
        s.icon->set_title(s.title);
    }
}

// The XEmbed icon while no watcher is on the bus, none while one is. Until the
// bus has said either, the choice made at the start holds.
void follow_watcher(StatusBar::State& s) {
    if (!s.notifier) return;
    const std::optional<bool> watcher = s.notifier->watcher_on_bus();
    if (!watcher) return;
    if (*watcher) {
        s.icon.reset();
        return;
    }
    if (s.icon) return;
    auto icon = platform::tray::Icon::open(s.icon_options);
    if (!icon) return;
    s.icon = std::move(*icon);
    // A title that is not yet the last one shown is set by the refresh that follows.
    if (s.title.empty()) return;
    send_picture_and_title(s);
    send_menu(s);
}

}  // namespace

StatusBar::StatusBar(std::unique_ptr<State> state) : state_(std::move(state)) {}
StatusBar::StatusBar(StatusBar&&) noexcept = default;
StatusBar& StatusBar::operator=(StatusBar&&) noexcept = default;
StatusBar::~StatusBar() = default;

void StatusBar::refresh(const std::optional<Recording>& recording) {
    State& s = *state_;
    follow_watcher(s);
    const std::optional<PhaseKey> phase = key_of(recording);
    const Language language = Language::current();
    // 1. The idle steady state.
    if (!phase && s.last_phase && !*s.last_phase && s.last_language == language) return;
    View view = view_of(recording);
    // 2. The menu items change with the phase and the language only.
    bool menu_changed = false;
    if (!(s.last_phase && *s.last_phase == phase && s.last_language == language)) {
        for (std::size_t i = 0; i < kItems.size(); ++i) {
            s.view.items[i].command = view.items[i].command;
            s.view.items[i].text = std::move(view.items[i].text);
            s.view.items[i].shown = view.items[i].shown;
        }
        s.last_phase = phase;
        s.last_language = language;
        menu_changed = true;
    }
    s.view.status = view.status;
    s.view.time = view.time;
    // 4. The picture and the title change with the title only.
    const bool title_changed = view.title != s.title;
    if (title_changed) {
        // 5. The mark without a recording and while stopping, else the clock badge.
        if (!recording || recording->phase == capture::session::Phase::Stopping) {
            s.picture = s.mark;
        } else {
            s.picture = clock_badge(recording->phase, *view.time).picture;
        }
        // 6. A time asks for the picture's width plus 8, else a variable length.
        s.length = view.time ? std::optional<int>(s.picture.width + 8) : std::nullopt;
        // 7. The header reads the title.
        s.view.title = view.title;
        s.title = view.title;
    }
    if (s.notifier && menu_changed) {
        // A recording under way is what the user follows in the item.
        const bool under_way = recording && recording->phase != capture::session::Phase::Stopping;
        s.notifier->set_status(under_way ? platform::status_notifier::Status::NeedsAttention
                                         : platform::status_notifier::Status::Active);
    }
    if (title_changed) send_picture_and_title(s);
    if (menu_changed || title_changed) send_menu(s);
}

void StatusBar::set_enabled(shell::Command command, bool enabled) {
    State& s = *state_;
    for (Item& item : s.view.items) {
        if (item.command != command || item.enabled == enabled) continue;
        item.enabled = enabled;
        send_menu(s);
    }
}

const View& StatusBar::view() const { return state_->view; }
const platform::tray::Picture& StatusBar::picture() const { return state_->picture; }
platform::tray::Icon* StatusBar::icon() const { return state_->icon.get(); }
platform::status_notifier::Item* StatusBar::notifier() const { return state_->notifier.get(); }
std::optional<int> StatusBar::length() const { return state_->length; }

}  // namespace orvo::ui::status_item
