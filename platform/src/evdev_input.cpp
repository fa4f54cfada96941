// The evdev input tap.

#include "orvo_platform/evdev_input.hpp"

#include "key_codes.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvo::platform::input {

CursorPosition& session_cursor() {
    static CursorPosition cursor;
    return cursor;
}

namespace {

// A capability bitmap as sysfs writes it: hexadecimal words, the most significant first.
struct Bitmap {
    std::vector<std::uint64_t> words;  // the least significant first
    bool has(unsigned bit) const {
        const std::size_t i = bit / 64;
        return i < words.size() && ((words[i] >> (bit % 64)) & 1u) != 0;
    }
};

Bitmap read_bitmap(const std::filesystem::path& file) {
    Bitmap b;
    std::ifstream in(file);
    std::string word;
    std::vector<std::uint64_t> words;
    while (in >> word) words.push_back(std::strtoull(word.c_str(), nullptr, 16));
    b.words.assign(words.rbegin(), words.rend());
    return b;
}

std::filesystem::path capabilities_of(const std::filesystem::path& device) {
    std::filesystem::path beside = device;
    beside += ".capabilities";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    return std::filesystem::path("/sys/class/input") / device.filename() / "device" / "capabilities";
}

bool event_name(const std::string& name) {
    if (name.rfind("event", 0) != 0 || name.size() == 5) return false;
    return std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A FIFO is held open for writing too, so that it never reads as ended between writers.
int open_device(const std::filesystem::path& path) {
    struct stat st {};
    const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    return ::open(path.c_str(), (fifo ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool evdev_session() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland == nullptr || *wayland == '\0') return false;
    const char* backend = std::getenv("ORVO_CAPTURE_BACKEND");
    return backend == nullptr || std::strcmp(backend, "x11") != 0;
}

std::filesystem::path input_devices_folder() {
    const char* named = std::getenv("ORVO_INPUT_DEVICES");
    if (named != nullptr && *named != '\0') return named;
    return "/dev/input";
}

std::vector<InputDevice> input_devices(const std::filesystem::path& folder) {
    std::vector<InputDevice> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!event_name(entry.path().filename().string()) || entry.is_directory(ec)) continue;
        const auto caps = capabilities_of(entry.path());
        const Bitmap ev = read_bitmap(caps / "ev");
        const Bitmap key = read_bitmap(caps / "key");
        const Bitmap rel = read_bitmap(caps / "rel");
        const Bitmap abs = read_bitmap(caps / "abs");
        InputDevice d;
        d.path = entry.path();
        d.keyboard = ev.has(EV_KEY) && key.has(KEY_A) && key.has(KEY_SPACE);
        d.pointer = ev.has(EV_KEY) && key.has(BTN_LEFT) && ((ev.has(EV_REL) && rel.has(REL_X)) || (ev.has(EV_ABS) && abs.has(ABS_X)));
        if (!d.keyboard && !d.pointer) continue;
        d.readable = ::access(d.path.c_str(), R_OK) == 0;
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end(), [](const InputDevice& a, const InputDevice& b) { return a.path < b.path; });
    return out;
}

bool input_devices_readable(const std::filesystem::path& folder) {
    const auto devices = input_devices(folder);
    return !devices.empty() && std::all_of(devices.begin(), devices.end(), [](const InputDevice& d) { return d.readable; });
}

struct EvdevTap::State {
    struct Open {
        std::filesystem::path path;
        int fd = -1;
        std::string pending;  // a record read in part
        RunLoop::Registration readable;
    };
    Handler handler;
    Failure failure;
    CursorPosition* cursor = nullptr;
    bool keys = false;
    HeldModifiers held;
    std::vector<std::unique_ptr<Open>> devices;
    std::uint64_t seen_changes = 0;
    bool failed = false;
    RunLoop::Registration turn;

    ~State() {
        for (auto& d : devices) {
            d->readable = {};
            if (d->fd >= 0) ::close(d->fd);
        }
    }

    PointerState state() const {
        PointerState p;
        if (const auto at = cursor->get()) {
            p.x = at->x;
            p.y = at->y;
            p.off_screen = !at->shown;
        }
        p.flags = held.flags();
        return p;
    }

    void emit(InputKind kind, std::optional<std::uint16_t> key = std::nullopt) {
        if (handler) handler(InputEvent{kind, state(), key});
    }

    void event(const input_event& e) {
        if (e.type == EV_KEY) {
            if (e.code >= BTN_MISC && e.code < KEY_OK) {
                if (e.value != 1) return;
                if (e.code == BTN_LEFT) emit(InputKind::left_down);
                else if (e.code == BTN_RIGHT) emit(InputKind::right_down);
                else if (e.code >= BTN_MOUSE && e.code < BTN_JOYSTICK) emit(InputKind::other_down);
                return;
            }
            if (!keys) return;
            const auto key = virtual_key(std::uint32_t(e.code) + 8);
            if (key && is_modifier(*key)) {
                if (e.value == 2) return;  // a held modifier repeats nothing
                held.update(*key, e.value == 1);
                emit(InputKind::flags_changed, key);
            } else if (e.value == 1) {
                emit(InputKind::key_down, key);
            }
        } else if (e.type == EV_REL && (e.code == REL_WHEEL || e.code == REL_HWHEEL)) {
            // One scroll per wheel step, as the X server's buttons 4 to 7 are.
            for (int i = 0; i < std::abs(e.value); ++i) emit(InputKind::scroll);
        }
    }

    void read(Open& d) {
        if (failed) return;
        char buffer[sizeof(input_event) * 64];
        for (;;) {
            const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
            if (n > 0) {
                d.pending.append(buffer, std::size_t(n));
                std::size_t used = 0;
                for (; d.pending.size() - used >= sizeof(input_event); used += sizeof(input_event)) {
                    input_event e;
                    std::memcpy(&e, d.pending.data() + used, sizeof e);
                    // Moves of the pointer's position before a press come first.
                    check_cursor();
                    event(e);
                }
                d.pending.erase(0, used);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            // Unplugged (ENODEV) or ended: the device is gone; the tap ends with the last one.
            drop(d);
            return;
        }
    }

    void drop(Open& d) {
        d.readable = {};
        ::close(d.fd);
        d.fd = -1;
        const bool any = std::any_of(devices.begin(), devices.end(), [](const auto& o) { return o->fd >= 0; });
        if (!any) fail();
    }

    void fail() {
        if (failed) return;
        failed = true;
        turn = {};
        for (auto& d : devices) d->readable = {};
        if (failure) failure();
    }

    void check_cursor() {
        const std::uint64_t changes = cursor->changes();
        if (changes == seen_changes) return;
        seen_changes = changes;
        if (cursor->get()) emit(InputKind::move);
    }
};

std::expected<EvdevTap, std::string> EvdevTap::create(RunLoop& loop, InputTap::Options options, Handler handler,
                                                      Failure failure, CursorPosition& cursor,
                                                      const std::filesystem::path& folder) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->failure = std::move(failure);
    state->cursor = &cursor;
    state->keys = options.keys;
    state->seen_changes = cursor.changes();
    bool pointer = false;
    for (const InputDevice& d : input_devices(folder)) {
        if (!d.pointer && !(d.keyboard && options.keys)) continue;
        const int fd = open_device(d.path);
        if (fd < 0) return std::unexpected("the input device " + d.path.string() + " cannot be read: " + std::strerror(errno));
        auto open = std::make_unique<State::Open>();
        open->path = d.path;
        open->fd = fd;
        pointer = pointer || d.pointer;
        state->devices.push_back(std::move(open));
    }
    if (!pointer) return std::unexpected("no pointer among the input devices in " + folder.string());
    State* s = state.get();
    for (auto& d : state->devices) {
        State::Open* o = d.get();
        o->readable = loop.add_descriptor(o->fd, [s, o] { s->read(*o); });
    }
    state->turn = loop.add_turn_hook([s] { s->check_cursor(); });
    return EvdevTap(std::move(state));
}

EvdevTap::EvdevTap(std::unique_ptr<State> state) : state_(std::move(state)) {}
EvdevTap::EvdevTap(EvdevTap&&) noexcept = default;
EvdevTap& EvdevTap::operator=(EvdevTap&&) noexcept = default;
EvdevTap::~EvdevTap() = default;

std::optional<PointerState> EvdevTap::pointer() {
    if (state_->failed || !state_->cursor->get()) return std::nullopt;
    return state_->state();
}

}  // namespace orvo::platform::input
