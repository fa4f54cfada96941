#pragma once
// Drives the built orvo-mcp over pipes: lines written to its standard input,
// lines read from its standard output with a generous limit against a hang,
// its standard error and its exit status collected at the end.

#include "orvo_platform/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::mcp::testing {

inline const char* program() { return ORVO_MCP_PROGRAM; }

// A limit that only a hang reaches.
inline constexpr int kHangMs = 60'000;

// The next line from fd, what follows it kept in pending; none at the end.
inline std::optional<std::string> read_line(int fd, std::string& pending) {
    for (;;) {
        const std::size_t feed = pending.find('\n');
        if (feed != std::string::npos) {
            std::string text = pending.substr(0, feed);
            pending.erase(0, feed + 1);
            return text;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kHangMs) <= 0) {
            ADD_FAILURE() << "no line came";
            return std::nullopt;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (!pending.empty()) ADD_FAILURE() << "output ends without a line feed: " << pending;
            return std::nullopt;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

class McpProcess {
public:
    // `env`: entries "NAME=value" put over the test's own environment.
    explicit McpProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        platform::SpawnRequest request{program(), args, platform::Stdio::descriptor(in[0]),
                                       platform::Stdio::descriptor(out[1]), platform::Stdio::descriptor(err[1]), env};
        auto child = platform::spawn(request);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        if (!child) {
            ADD_FAILURE() << "orvo-mcp did not start: " << child.error().message();
            return;
        }
        child_.emplace(std::move(*child));
    }
    ~McpProcess() {
        close_input();
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    McpProcess(const McpProcess&) = delete;
    McpProcess& operator=(const McpProcess&) = delete;

    pid_t pid() const { return child_ ? child_->pid() : -1; }

    void send(const std::string& line) const { write_bytes(line + "\n"); }
    void write_bytes(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The next line of standard output; none at its end.
    std::optional<std::string> line() { return read_line(out_, pending_); }

    // Closes the input, reads the rest of both outputs and waits for the exit.
    struct Ended {
        platform::ExitStatus status;
        std::string out;  // what standard output still held
        std::string err;
    };
    Ended finish() {
        close_input();
        Ended e;
        e.out = std::move(pending_);
        drain(out_, e.out);
        drain(err_, e.err);
        if (child_) {
            auto status = child_->wait();
            if (status) e.status = *status;
        }
        return e;
    }

private:
    static void drain(int fd, std::string& into) {
        char buffer[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kHangMs) <= 0) {
                ADD_FAILURE() << "orvo-mcp did not end";
                return;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::optional<platform::Child> child_;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
};

inline std::string initialize_request(std::string_view version, int id = 1) {
    return std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
           R"(,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
           R"(","capabilities":{},"clientInfo":{"name":"driver","version":"1"}}})";
}

inline std::string call_request(int id, std::string_view tool, std::string_view arguments_json) {
    std::string r = std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
                    R"(,"method":"tools/call","params":{"name":")" + std::string(tool) + "\"";
    if (!arguments_json.empty()) r += std::string(R"(,"arguments":)") + std::string(arguments_json);
    return r + "}}";
}

}  // namespace orvo::mcp::testing
