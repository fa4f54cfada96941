#pragma once
// Review folders for the server tests and curl as their client.

#include "orvo_share/review_server.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvo::share::testing {

using nlohmann::json;
using orvo::test_support::run;
using orvo::test_support::Stderr;
using orvo::test_support::TempDir;

struct Answer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// One request with curl; extra are further curl arguments (headers, method, data).
inline Answer curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{"curl", "-sS", "-i", "--http1.1", "--max-time", "20"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    const auto r = run(argv, Stderr::discard);
    Answer a;
    std::string_view out = r.out;
    // A "100 Continue" head comes first when curl asked for it.
    while (out.starts_with("HTTP/1.1 100")) out.remove_prefix(out.find("\r\n\r\n") + 4);
    const auto end = out.find("\r\n\r\n");
    if (end == std::string_view::npos) return a;
    std::string_view head = out.substr(0, end);
    a.body = std::string(out.substr(end + 4));
    const auto first = head.substr(0, head.find("\r\n"));
    a.status = std::stoi(std::string(first.substr(9, 3)));
    head.remove_prefix(std::min(head.size(), first.size() + 2));
    while (!head.empty()) {
        const auto line = head.substr(0, head.find("\r\n"));
        const auto colon = line.find(": ");
        a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        head.remove_prefix(std::min(head.size(), line.size() + 2));
    }
    return a;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

inline Headers plain(std::string type, std::size_t length) {
    return {{"Content-Type", std::move(type)}, {"Referrer-Policy", "no-referrer"}, {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"}, {"Content-Length", std::to_string(length)}};
}

inline json review(bool feedback, std::int64_t duration = 10000) {
    return {{"version", 1}, {"lang", "en"}, {"title", "Demo"}, {"duration", duration}, {"cues", json::array()},
            {"chapters", json::array()}, {"resources", json::array()}, {"feedback", feedback}};
}

// A review folder Demo.orvoview with a 1000-byte video.
struct Review {
    TempDir dir;
    std::filesystem::path folder = dir / "Demo.orvoview";
    explicit Review(const json& page) {
        std::filesystem::create_directory(folder);
        write("review.json", page.dump());
        std::string video(1000, '\0');
        for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 7);
        write("video.mp4", video);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::string feedback_file() const { return (dir / ".Demo.orvoview.feedback.json").string(); }
};

inline std::string start_error(const std::filesystem::path& folder, const char* ip, std::optional<std::string_view> origin = {}) {
    auto s = Session::with_origin(folder, *http::Address::parse(ip, 0), origin);
    return s ? "started" : s.error().to_string();
}

// What a front end shows of a failed start: the message and its causes joined by ": ".
inline std::string start_report(const std::filesystem::path& folder, const char* ip = "127.0.0.1") {
    auto s = Session::with_origin(folder, *http::Address::parse(ip, 0), std::nullopt);
    return s ? "started" : app_error(s.error()).text();
}

// Starts a new session of the folder once the previous one has let go of its lock.
inline std::expected<Session, Error> start_when_free(const std::filesystem::path& folder) {
    for (int i = 0;; ++i) {
        auto s = Session::start(folder, *http::Address::parse("127.0.0.1", 0));
        if (s || i == 200 || !s.error().is(Fault::SessionOpen)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// The threads of this process named orvo-review.
inline int review_threads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "orvo-review";
    }
    return count;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace orvo::share::testing
