#pragma once

// Waiting on a running capture session from a test: its phase, its result, and the project it
// published.

#include "orvo_capture/session.hpp"
#include "orvo_core/timeline/project.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace orvo::capture::session_testing {

// Waits until the session is in `kind` (or has ended) for at most `limit`.
inline void wait_for_phase(const session::Session& s, session::Phase::Kind kind, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (s.phase().kind != kind && !s.is_finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(s.phase().kind, kind);
}

// The session's result, once it has published; a failure of the test when it has not within `limit`.
inline session::SessionResult finish_within(session::Session& s, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (auto r = s.try_finish()) return std::move(*r);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the session did not end";
    return std::unexpected(Error(Error::System{"timeout"}));
}

// Pauses a recording session and resumes it, each step waited for.
inline void pause_and_resume(session::Session& s, std::chrono::seconds limit) {
    s.pause_resume();
    wait_for_phase(s, session::Phase::Paused, limit);
    s.pause_resume();
    wait_for_phase(s, session::Phase::Recording, limit);
}

// The takes folders a session left in `dir` beside its destination.
inline std::vector<std::filesystem::path> takes_folders(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("OrvoPlenk Takes ", 0) == 0) out.push_back(e.path());
    return out;
}

// Stops the session, waits for it to publish and loads what it published at `destination`:
// none (and a failure of the test) when it failed, published nothing or left no readable project.
inline std::optional<core::timeline::Project> stop_and_load(session::Session& s,
                                                            const std::filesystem::path& destination,
                                                            std::chrono::seconds limit) {
    s.stop();
    auto r = finish_within(s, limit);
    if (!r) {
        ADD_FAILURE() << r.error().chain();
        return std::nullopt;
    }
    if (!*r) {
        ADD_FAILURE() << "the session published nothing";
        return std::nullopt;
    }
    auto p = core::timeline::Project::load(destination.c_str());
    if (!p) {
        ADD_FAILURE() << p.error().to_string();
        return std::nullopt;
    }
    return std::move(*p);
}

}  // namespace orvo::capture::session_testing
