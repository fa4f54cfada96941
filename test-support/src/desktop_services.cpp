#include "orvo_test_support/desktop_services.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/tied_child.hpp"

namespace orvo::test_support {

using namespace std::chrono_literals;

namespace {

// The next line of the script that starts with `word`: services the bus starts on demand write
// to the same output.
std::optional<std::string> next_of(PipedChild& child, std::string_view word, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        auto line = child.next_line(std::max(left, 1ms));
        if (!line) return std::nullopt;
        if (line->rfind(word, 0) == 0) return line->substr(word.size());
    }
    return std::nullopt;
}

}  // namespace

std::expected<DesktopServices, std::string> DesktopServices::start(const std::vector<std::string>& services) {
    const auto session = platform::find_program("dbus-run-session", platform::path_folders_of_environment());
    if (!session) return std::unexpected("dbus-run-session is not installed");
    platform::SpawnRequest request;
    request.program = *session;
    request.args = {"--", ORVO_SYSTEM_PYTHON3, ORVO_DESKTOP_SERVICES};
    request.args.insert(request.args.end(), services.begin(), services.end());
    return start_request(tied_to_this_process(std::move(request)));
}

std::expected<DesktopServices, std::string> DesktopServices::start_in_session(
    const std::vector<std::string>& services, const std::function<platform::SpawnRequest(platform::SpawnRequest)>& in_session) {
    platform::SpawnRequest request;
    request.program = ORVO_SYSTEM_PYTHON3;
    request.args = {ORVO_DESKTOP_SERVICES};
    request.args.insert(request.args.end(), services.begin(), services.end());
    return start_request(in_session(std::move(request)));
}

std::expected<DesktopServices, std::string> DesktopServices::start_request(platform::SpawnRequest request) {
    auto child = PipedChild::start(std::move(request));
    if (!child) return std::unexpected(child.error());
    DesktopServices d(std::move(*child));
    const auto bus = next_of(*d.child_, "bus ", 30s);
    if (!bus) return std::unexpected("the desktop services' session did not start: " + d.child_->error_output());
    d.address_ = *bus;
    if (!next_of(*d.child_, "ready", 30s)) return std::unexpected("the desktop services did not start: " + d.child_->error_output());
    return d;
}

DesktopServices::~DesktopServices() {
    if (!child_) return;
    child_->close_input();
    (void)child_->wait_for(15s);
    child_.reset();
}

std::expected<nlohmann::json, std::string> DesktopServices::ask(const std::string& line) {
    if (!child_->write(line + "\n")) return std::unexpected("the desktop services' input is closed");
    const auto reply = next_of(*child_, "answer ", 10s);
    if (!reply) return std::unexpected("no answer to " + line);
    auto answer = nlohmann::json::parse(*reply, nullptr, false);
    if (answer.is_discarded()) return std::unexpected("not JSON: " + *reply);
    if (answer.is_object() && answer.contains("error")) return std::unexpected(line + ": " + answer["error"].get<std::string>());
    return answer;
}

}  // namespace orvo::test_support
