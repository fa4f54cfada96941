#include "orvo_capture/focus.hpp"

#include "helper_io.hpp"
#include "texts.hpp"

#include "orvo_capture/camera.hpp"
#include "orvo_capture/channel.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace orvo::capture::focus {

namespace detail {

// The probe channel: the tap's thread offers, the writer thread takes.
struct ProbeSlot : OneSlot<Probe> {};

// What the reader thread leaves for finish().
struct ReaderResult {
    std::expected<std::vector<core::Event>, Error> events{std::vector<core::Event>{}};
    std::vector<Tick> at_pointer;
    bool failed = false;  // the thread ended by an exception
};

}  // namespace detail

namespace {

void append_number(std::string& out, double v) {
    std::array<char, 400> buffer{};  // fixed notation of the largest double fits
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed);
    out.append(buffer.data(), r.ptr);
}

std::expected<double, Error> parse_coordinate(std::string_view text) {
    // A leading plus is allowed, as it is for the tick.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ptr != text.data() + text.size()) return std::unexpected(Error(Fault::InvalidFocusCoordinate));
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double's exponent: a negative exponent is a number too close to 0 (so 0),
        // any other a number too large for [0, 1].
        const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        return tiny ? 0.0 : 2.0;
    }
    if (r.ec != std::errc()) return std::unexpected(Error(Fault::InvalidFocusCoordinate));
    return v;
}

// Writes each probe to the helper's input; closing the slot (or a failed write) ends
// it, and its end closes the helper's input.
void write_probes(std::shared_ptr<detail::ProbeSlot> slot, core::UniqueFd input) {
    while (auto probe = slot->take()) {
        if (helper_io::write_all(input.get(), probe_line(*probe))) return;
    }
}

// Appends a line and flushes it; false when it could not be written.
bool journal_line(std::FILE* journal, std::string_view line) {
    return std::fwrite(line.data(), 1, line.size(), journal) == line.size() && std::fputc('\n', journal) != EOF &&
           std::fflush(journal) == 0;
}

// Reads answer lines through an 8 KiB buffer until the end of the helper's output or
// the first error. With a journal, each event is also appended to it as a telemetry line and
// flushed, so a recorder that is killed leaves them behind, and so is each pointer answer to
// its own journal; a failing journal stops only itself.
std::expected<std::vector<core::Event>, Error> read_positions(int fd, std::FILE* journal, std::FILE* pointer_journal,
                                                              std::vector<Tick>& at_pointer) {
    std::vector<core::Event> events;
    std::string pending;
    std::array<char, 8192> buffer{};
    auto take_line = [&](std::string_view line) -> std::expected<void, Error> {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!core::utf8::is_valid(line)) return std::unexpected(Error(Fault::FocusOutputNotText));
        if (const auto tick = pointer_answer(line)) {
            if (at_pointer.size() >= kMaxPositions) return std::unexpected(Error(Fault::FocusTrackTooLong));
            at_pointer.push_back(*tick);
            if (pointer_journal != nullptr && !journal_line(pointer_journal, std::to_string(tick->value) + " pointer"))
                pointer_journal = nullptr;
            return {};
        }
        auto event = position_event(line);
        if (!event) return std::unexpected(std::move(event.error()));
        if (events.size() >= kMaxPositions) return std::unexpected(Error(Fault::FocusTrackTooLong));
        events.push_back(*event);
        if (journal != nullptr && !(core::write_event(journal, *event).has_value() && std::fputc('\n', journal) != EOF &&
                                    std::fflush(journal) == 0))
            journal = nullptr;
        return {};
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error(errno));
        }
        if (n == 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            if (auto taken = take_line(std::string_view(pending).substr(start, end - start)); !taken)
                return std::unexpected(std::move(taken.error()));
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        if (auto taken = take_line(pending); !taken) return std::unexpected(std::move(taken.error()));
    }
    return events;
}

}  // namespace

std::string probe_line(const Probe& probe) {
    std::string line = std::to_string(probe.at.value);
    line += ' ';
    line += std::to_string(probe.host_ns);
    line += ' ';
    line += std::to_string(probe.process);
    for (double v : {probe.capture.x, probe.capture.y, probe.capture.width, probe.capture.height}) {
        line += ' ';
        append_number(line, v);
    }
    line += '\n';
    return line;
}

std::optional<Tick> pointer_answer(std::string_view line) {
    const auto pieces = core::utf8::words(line);
    if (pieces.size() != 2 || pieces[1] != "pointer") return std::nullopt;
    const auto tick = camera::parse_host_time(pieces[0]);
    if (!tick) return std::nullopt;
    return Tick{*tick};
}

std::vector<Tick> pointer_answers(std::string_view journal) {
    std::vector<Tick> ticks;
    while (!journal.empty()) {
        const std::size_t end = journal.find('\n');
        // A last line without its line feed may be one a kill cut short.
        if (end == std::string_view::npos) break;
        const auto tick = pointer_answer(journal.substr(0, end));
        if (!tick) break;
        ticks.push_back(*tick);
        journal.remove_prefix(end + 1);
    }
    return ticks;
}

std::vector<core::Event> typing_at_pointer(const std::vector<core::Event>& pointer, const std::vector<Tick>& ticks) {
    std::vector<std::pair<Tick, core::Point>> places;
    for (const core::Event& e : pointer)
        if (e.kind != core::EventKind::typing) places.emplace_back(e.at, e.position);
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<core::Event> out;
    for (const Tick at : ticks) {
        const auto after = std::upper_bound(places.begin(), places.end(), at, [](Tick t, const auto& p) { return t < p.first; });
        if (after == places.begin()) continue;
        core::Event typed;
        typed.kind = core::EventKind::typing;
        typed.at = at;
        typed.position = std::prev(after)->second;
        out.push_back(typed);
    }
    return out;
}

std::expected<core::Event, Error> position_event(std::string_view line) {
    const auto pieces = core::utf8::words(line);
    if (pieces.size() < 3) return std::unexpected(Error(Fault::IncompleteFocusPosition));
    const auto tick = camera::parse_host_time(pieces[0]);
    if (!tick) return std::unexpected(Error(Fault::InvalidFocusTick));
    auto x = parse_coordinate(pieces[1]);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = parse_coordinate(pieces[2]);
    if (!y) return std::unexpected(std::move(y.error()));
    const auto inside = [](double v) { return v >= 0.0 && v <= 1.0; };  // false for NaN
    if (pieces.size() > 3 || !inside(*x) || !inside(*y)) return std::unexpected(Error(Fault::InvalidFocusPosition));
    core::Event event;
    event.kind = core::EventKind::typing;
    event.at = Tick{*tick};
    event.position = {*x, *y};
    return event;
}

std::expected<Focus, Error> Focus::start(std::optional<std::uint32_t> window, bool exclude_own_process,
                                        const std::filesystem::path& journal, const std::filesystem::path& pointer_journal) {
    const auto open_journal = [](const std::filesystem::path& path) -> std::expected<std::shared_ptr<std::FILE>, Error> {
        if (path.empty()) return nullptr;
        std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "we"), [](std::FILE* f) {
            if (f != nullptr) std::fclose(f);
        });
        if (!file) return std::unexpected(io_error(errno).on_path("creating", path));
        return file;
    };
    auto journal_file = open_journal(journal);
    if (!journal_file) return std::unexpected(std::move(journal_file.error()));
    auto pointer_file = open_journal(pointer_journal);
    if (!pointer_file) return std::unexpected(std::move(pointer_file.error()));
    auto command = camera::helper_command("orvo-focus");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args = {std::to_string(window.value_or(0)), exclude_own_process ? std::to_string(::getpid()) : "0"};
    auto input = helper_io::make_pipe();
    if (!input) return std::unexpected(io_error(input.error()));
    auto output = helper_io::make_pipe();
    if (!output) return std::unexpected(io_error(output.error()));
    command->in = platform::Stdio::descriptor(input->read.get());
    command->out = platform::Stdio::descriptor(output->write.get());
    command->err = platform::Stdio::inherit();
    auto child = platform::spawn(*command);
    input->read.reset();
    output->write.reset();
    if (!child) return std::unexpected(io_error(child.error()));

    Focus focus;
    focus.helper_.emplace(std::move(*child));
    focus.probes_ = std::make_shared<detail::ProbeSlot>();
    focus.result_ = std::make_shared<detail::ReaderResult>();
    try {
        std::thread(write_probes, focus.probes_, std::move(input->write)).detach();
        focus.reader_ = std::thread([result = focus.result_, fd = std::move(output->read), journal = *journal_file,
                                     pointers = *pointer_file]() {
            try {
                result->events = read_positions(fd.get(), journal.get(), pointers.get(), result->at_pointer);
            } catch (...) {
                result->failed = true;
            }
        });
    } catch (const std::system_error& e) {
        // The helper is not left running: releasing the half-made client kills it.
        return std::unexpected(io_error(e.code()));
    }
    return focus;
}

Focus::Focus(Focus&&) noexcept = default;

Focus& Focus::operator=(Focus&& other) noexcept {
    if (this != &other) {
        release();
        probes_ = std::move(other.probes_);
        helper_ = std::move(other.helper_);
        reader_ = std::move(other.reader_);
        result_ = std::move(other.result_);
        cut_short_ = other.cut_short_;
    }
    return *this;
}

Focus::~Focus() { release(); }

void Focus::release() {
    close_probes();
    if (helper_) {
        (void)helper_->kill();
        helper_.reset();
    }
    // The helper's end closed its output, so the reader has ended or is about to.
    if (reader_.joinable()) reader_.join();
}

void Focus::close_probes() {
    if (!probes_) return;
    probes_->close();
    probes_.reset();
}

void Focus::probe(Tick at, std::int64_t host_time_ns, std::int32_t process, pointer::Rect capture) {
    if (probes_) (void)probes_->offer(Probe{at, host_time_ns, process, capture});
}

const std::vector<Tick>& Focus::typed_at_pointer() const {
    static const std::vector<Tick> none;
    return result_ ? result_->at_pointer : none;
}

std::expected<std::vector<core::Event>, Error> Focus::finish() {
    close_probes();
    if (!helper_) return std::unexpected(Error(Fault::FocusFailed));
    const auto closed = std::chrono::steady_clock::now();
    std::optional<platform::ExitStatus> status;
    for (;;) {
        auto polled = helper_->try_wait();
        if (!polled) return std::unexpected(io_error(polled.error()));
        if (*polled) {
            status = **polled;
            break;
        }
        // More than one whole second: so at two seconds.
        if (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - closed).count() > 1)
            return std::unexpected(Error(Fault::FocusTimedOut));
        std::this_thread::sleep_for(kFinishPoll);
    }
    // Exit status 1 is the helper's answer that no accessibility bus is there.
    cut_short_ = status->signal != 0;
    if (!status->success() && !cut_short_) return std::unexpected(Error(texts::typing_accessibility));
    reader_.join();
    if (result_->failed) return std::unexpected(Error(Fault::FocusFailed));
    return std::move(result_->events);
}

std::optional<pid_t> Focus::helper_pid() const {
    if (!helper_ || helper_->pid() < 0) return std::nullopt;
    return helper_->pid();
}

std::expected<WindowFocus, Error> WindowFocus::prepare(std::uint32_t window, std::int32_t owner) {
    auto command = camera::helper_command("orvo-focus");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args = {"--prepare-window", std::to_string(window), std::to_string(owner)};
    command->in = platform::Stdio::null();
    command->out = platform::Stdio::inherit();
    command->err = platform::Stdio::inherit();
    auto child = platform::spawn(*command);
    if (!child) return std::unexpected(io_error(child.error()));
    return WindowFocus(std::move(*child), std::chrono::steady_clock::now(), owner);
}

std::expected<std::optional<std::int32_t>, Error> WindowFocus::poll() { return poll_at(std::chrono::steady_clock::now()); }

std::expected<std::optional<std::int32_t>, Error> WindowFocus::poll_at(std::chrono::steady_clock::time_point now) {
    auto polled = helper_.try_wait();
    if (!polled) return std::unexpected(io_error(polled.error()));
    if (!*polled) {
        if (std::chrono::duration_cast<std::chrono::seconds>(now - started_).count() >= 2)
            return std::unexpected(Error(texts::window_not_raised));
        return std::nullopt;
    }
    switch ((*polled)->code) {
        case 0: return owner_;
        case 3: return std::unexpected(Error(texts::window_raise_untrusted));
        case 4: return std::unexpected(Error(texts::window_gone));
        default: return std::unexpected(Error(texts::window_not_raised));
    }
}

}  // namespace orvo::capture::focus
