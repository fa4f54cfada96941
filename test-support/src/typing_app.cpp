#include "orvo_test_support/typing_app.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <charconv>
#include <sstream>

namespace orvo::test_support {

namespace {

using namespace std::chrono_literals;

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::optional<double> number(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::expected<TypingApp::Box, std::string> box(const std::vector<std::string>& words) {
    if (words.size() != 4) return std::unexpected("no rectangle in the answer");
    TypingApp::Box b;
    double* fields[] = {&b.x, &b.y, &b.width, &b.height};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = number(words[i]);
        if (!v) return std::unexpected("not a number: " + words[i]);
        *fields[i] = *v;
    }
    return b;
}

}  // namespace

std::expected<TypingApp, std::string> TypingApp::start(const X11Server& server) {
    const auto folders = platform::path_folders_of_environment();
    const auto session = platform::find_program("dbus-run-session", folders);
    if (!session) return std::unexpected("dbus-run-session is not installed");
    platform::SpawnRequest request;
    request.program = *session;
    request.args = {"--", ORVO_SYSTEM_PYTHON3, ORVO_TYPING_APP};
    // The accessibility bus of the session is the one it starts, never one of the test's own.
    request.env = {server.display_env(), "AT_SPI_BUS_ADDRESS=", "NO_AT_BRIDGE=0", "GTK_MODULES="};
    return start_request(tied_to_this_process(std::move(request)));
}

std::expected<TypingApp, std::string> TypingApp::start_in_session(
    const std::function<platform::SpawnRequest(platform::SpawnRequest)>& in_session, bool fullscreen) {
    platform::SpawnRequest request;
    request.program = ORVO_SYSTEM_PYTHON3;
    request.args = {ORVO_TYPING_APP};
    if (fullscreen) request.args.push_back("--fullscreen");
    request.env = {"AT_SPI_BUS_ADDRESS=", "NO_AT_BRIDGE=0", "GTK_MODULES="};
    return start_request(in_session(std::move(request)));
}

std::expected<TypingApp, std::string> TypingApp::start_request(platform::SpawnRequest request) {
    auto child = PipedChild::start(std::move(request));
    if (!child) return std::unexpected(child.error());
    TypingApp app(std::move(*child));
    // The bus launcher may take a while on a loaded machine: the limits are generous.
    const auto bus = app.child_->next_line(30s);
    const auto bus_words = bus ? split(*bus) : std::vector<std::string>{};
    if (bus_words.size() != 2 || bus_words[0] != "bus") {
        return std::unexpected("the typing window's session did not start: " + app.child_->error_output());
    }
    app.bus_env_ = "DBUS_SESSION_BUS_ADDRESS=" + bus_words[1];
    const auto ready = app.child_->next_line(30s);
    const auto ready_words = ready ? split(*ready) : std::vector<std::string>{};
    if (ready_words.size() != 3 || ready_words[0] != "ready") return std::unexpected("the typing window did not appear");
    app.window_ = static_cast<std::uint32_t>(std::stoul(ready_words[1]));
    app.pid_ = static_cast<pid_t>(std::stol(ready_words[2]));
    return app;
}

TypingApp::~TypingApp() {
    if (!child_) return;
    child_->close_input();
    (void)child_->wait_for(15s);
    child_.reset();
}

std::expected<std::vector<std::string>, std::string> TypingApp::ask(const std::string& line, const std::string& answer) {
    if (!child_->write(line + "\n")) return std::unexpected("the typing window's input is closed");
    const auto reply = child_->next_line(10s);
    if (!reply) return std::unexpected("no answer to " + line);
    auto words = split(*reply);
    if (words.empty() || words[0] != answer) return std::unexpected("unexpected answer to " + line + ": " + *reply);
    words.erase(words.begin());
    return words;
}

std::expected<void, std::string> TypingApp::focus(const std::string& widget) {
    auto r = ask("focus " + widget, "focused");
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> TypingApp::position(int offset) {
    auto r = ask("position " + std::to_string(offset), "position");
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> TypingApp::select(int start, int end) {
    auto r = ask("select " + std::to_string(start) + " " + std::to_string(end), "selected");
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<TypingApp::Box, std::string> TypingApp::caret() {
    auto r = ask("caret", "caret");
    if (!r) return std::unexpected(r.error());
    return box(*r);
}

std::expected<TypingApp::Box, std::string> TypingApp::frame(const std::string& widget) {
    auto r = ask("frame " + widget, "frame");
    if (!r) return std::unexpected(r.error());
    return box(*r);
}

std::expected<std::uint32_t, std::string> TypingApp::open(const std::string& title) {
    auto r = ask("open " + title, "opened");
    if (!r) return std::unexpected(r.error());
    if (r->size() != 1) return std::unexpected("no window in the answer");
    return static_cast<std::uint32_t>(std::stoul((*r)[0]));
}

std::expected<void, std::string> TypingApp::hide(std::uint32_t window) {
    auto r = ask("hide " + std::to_string(window), "hidden");
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace orvo::test_support
