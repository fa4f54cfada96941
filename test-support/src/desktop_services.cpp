#include "orvo_test_support/desktop_services.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/tied_child.hpp"

namespace orvo::test_support {

using namespace std::chrono_literals;

std::expected<DesktopServices, std::string> DesktopServices::start(const std::vector<std::string>& services) {
    const auto session = platform::find_program("dbus-run-session", platform::path_folders_of_environment());
    if (!session) return std::unexpected("dbus-run-session is not installed");
    platform::SpawnRequest request;
    request.program = *session;
    request.args = {"--", ORVO_SYSTEM_PYTHON3, ORVO_DESKTOP_SERVICES};
    request.args.insert(request.args.end(), services.begin(), services.end());
    auto child = PipedChild::start(tied_to_this_process(request));
    if (!child) return std::unexpected(child.error());
    DesktopServices d(std::move(*child));
    const auto bus = d.child_->next_line(30s);
    if (!bus || bus->rfind("bus ", 0) != 0)
        return std::unexpected("the desktop services' session did not start: " + d.child_->error_output());
    d.address_ = bus->substr(4);
    const auto ready = d.child_->next_line(30s);
    if (!ready || *ready != "ready") return std::unexpected("the desktop services did not start: " + d.child_->error_output());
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
    const auto reply = child_->next_line(10s);
    if (!reply) return std::unexpected("no answer to " + line);
    auto answer = nlohmann::json::parse(*reply, nullptr, false);
    if (answer.is_discarded()) return std::unexpected("not JSON: " + *reply);
    if (answer.is_object() && answer.contains("error")) return std::unexpected(line + ": " + answer["error"].get<std::string>());
    return answer;
}

}  // namespace orvo::test_support
