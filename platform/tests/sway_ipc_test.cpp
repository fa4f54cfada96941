// Commands to sway through a stand-in of its control socket: the i3-ipc framing both ways,
// sway's answers read, and a socket that is not there or does not answer.

#include "orvo_platform/sway_ipc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sway = orvo::platform::sway;
using namespace std::chrono_literals;

// A listening socket that takes one client, reads one message and answers with `reply`
// (nothing when `answer` is false); what it read is kept.
class StandInSway {
public:
    StandInSway(std::string reply, bool answer = true) {
        char folder[] = "/tmp/orvo-sway-XXXXXX";
        if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = folder;
        path_ = folder_ / "ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener_, 1) != 0)
            throw std::runtime_error("bind");
        thread_ = std::thread([this, reply = std::move(reply), answer] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::array<char, 14> header{};
            if (::recv(client, header.data(), header.size(), MSG_WAITALL) == ssize_t(header.size())) {
                magic_ = std::string(header.data(), 6);
                std::memcpy(&type_, header.data() + 10, 4);
                std::uint32_t size = 0;
                std::memcpy(&size, header.data() + 6, 4);
                payload_.resize(size);
                if (size > 0) (void)::recv(client, payload_.data(), size, MSG_WAITALL);
                if (answer) {
                    std::string out = "i3-ipc";
                    const auto n = static_cast<std::uint32_t>(reply.size());
                    const std::uint32_t type = 0;
                    out.append(reinterpret_cast<const char*>(&n), 4);
                    out.append(reinterpret_cast<const char*>(&type), 4);
                    out += reply;
                    (void)::send(client, out.data(), out.size(), MSG_NOSIGNAL);
                } else {
                    std::this_thread::sleep_for(600ms);
                }
            }
            ::close(client);
        });
    }
    ~StandInSway() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const fs::path& path() const { return path_; }
    // What came, once the client is done.
    void join() { thread_.join(); }
    std::string magic_, payload_;
    std::uint32_t type_ = 99;

private:
    fs::path folder_, path_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(SwayIpc, ACommandGoesInI3IpcFramingAndSwaysAnswerIsRead) {
    struct Case {
        const char* what;
        std::string reply;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"done", R"([ { "success": true } ])", std::nullopt},
        {"refused", R"([ { "success": false, "parse_error": false, "error": "No matching node." } ])",
         "sway refused the command: No matching node."},
        {"two commands, the second refused", R"([{"success":true},{"success":false,"error":"Invalid size"}])",
         "sway refused the command: Invalid size"},
        {"not an answer", "{}", "sway answered {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInSway stand_in(c.reply);
        const auto r = sway::run_command(stand_in.path(), "[id=42] move absolute position 12 490");
        stand_in.join();
        EXPECT_EQ(stand_in.magic_, "i3-ipc");
        EXPECT_EQ(stand_in.type_, 0u);
        EXPECT_EQ(stand_in.payload_, "[id=42] move absolute position 12 490");
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error();
        }
    }
}

TEST(SwayIpc, NoSocketOrNoAnswerIsAnErrorWithinTheLimit) {
    const auto missing = sway::run_command("/nonexistent/orvo-sway.sock", "nop");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("connecting to sway"), std::string::npos) << missing.error();

    StandInSway silent("", false);
    const auto start = std::chrono::steady_clock::now();
    const auto r = sway::run_command(silent.path(), "nop", 200ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "sway did not answer in time");
    EXPECT_LT(took, 500ms);
}

TEST(SwayIpc, TheSocketIsSwaysockWhenSet) {
    const char* kept = std::getenv("SWAYSOCK");
    const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("SWAYSOCK", "/run/user/1000/sway-ipc.sock", 1);
    EXPECT_EQ(sway::control_socket(), fs::path("/run/user/1000/sway-ipc.sock"));
    ::setenv("SWAYSOCK", "", 1);
    EXPECT_EQ(sway::control_socket(), std::nullopt);
    if (before) ::setenv("SWAYSOCK", before->c_str(), 1);
    else ::unsetenv("SWAYSOCK");
}

}  // namespace
