// Nothing answered is lost when the serving process dies: a program serving a review folder
// is killed with SIGKILL at a random moment while viewers post, fifty times over. After each
// kill the feedback file is one valid array holding every entry that was answered 201, in
// order (and at most the entries then in flight), and the only other new name beside the folder
// is the temporary file of a save the kill cut short. The next start lists the file as it is and
// removes that temporary file: none is left in the end.

#include "orvo_platform/process.hpp"
#include "review_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;
using Ordered = nlohmann::ordered_json;

// The serving program, started on a folder; its link read from the first line it prints.
struct Served {
    platform::Child child;
    std::string link;
};

std::optional<Served> serve(const std::filesystem::path& folder, std::string& failure) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failure = "pipe", std::nullopt;
    platform::SpawnRequest request;
    request.program = ORVO_SERVE_UNTIL_KILLED;
    request.args = {folder.string()};
    request.out = platform::Stdio::descriptor(pipe_fds[1]);
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(request);
    ::close(pipe_fds[1]);
    const core::UniqueFd out(pipe_fds[0]);
    if (!child) return failure = child.error().message(), std::nullopt;
    std::string line;
    while (!line.ends_with('\n')) {
        pollfd p{out.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return failure = "no link within 10 s", std::nullopt;
        char c;
        if (::read(out.get(), &c, 1) != 1) return failure = "ended before printing a link", std::nullopt;
        line += c;
    }
    line.pop_back();
    return Served{std::move(*child), line};
}

std::string array_of(const std::vector<std::string>& entries) {
    std::string text = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) text.append(i ? "," : "").append(entries[i]);
    return text + "]";
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(FeedbackCrash, KilledFiftyTimesWhilePostingKeepsEveryAnsweredEntry) {
    Review r(review(true, 100000));
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::set<std::string> own{"Demo.orvoview", ".Demo.orvoview.feedback.json", ".Demo.orvoview.feedback.lock"};

    std::vector<std::string> stored;  // what the file must hold, in order
    std::set<std::string> temporaries;
    int cut_saves = 0, kept_in_flight = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string failure;
        auto served = serve(r.folder, failure);
        ASSERT_TRUE(served) << failure;
        for (const auto& name : names_in(r.dir.path())) EXPECT_TRUE(own.contains(name)) << name << " left by an earlier run";
        const std::string url = served->link + "feedback";
        const std::string origin = served->link.substr(0, served->link.find("/r/"));
        ASSERT_EQ(curl(url).body, array_of(stored));

        // Four viewers post one entry after the other each, so that saves follow each other
        // closely; the kill comes after a random number of answers, at a random point of one
        // post's time.
        struct Viewer {
            std::vector<std::string> answered;
            std::optional<std::string> in_flight;
        };
        std::array<Viewer, 4> viewers;
        std::atomic<int> answers = 0, posting = 4;
        std::vector<std::thread> threads;
        for (int v = 0; v < 4; ++v) {
            threads.emplace_back([&, v] {
                for (int i = 0; i < 4; ++i) {
                    // A long text makes each save write a file of some size.
                    const std::string body =
                        Ordered{{"at", run * 100 + v * 10 + i}, {"name", "viewer " + std::to_string(v)},
                                {"text", std::to_string(i) + std::string(900, 'x')}, {"reaction", false}}
                            .dump();
                    viewers[v].in_flight = body;
                    const auto a = curl(url, {"-X", "POST", "-H", "Origin: " + origin, "-H",
                                              "Content-Type: application/json", "--data-binary", body});
                    if (a.status != 201) break;
                    viewers[v].answered.push_back(body);
                    viewers[v].in_flight.reset();
                    ++answers;
                }
                --posting;
            });
        }
        const int after = std::uniform_int_distribution<int>(0, 10)(random);
        while (posting > 0 && answers < after) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        const auto ended = served->child.kill();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);
        for (auto& t : threads) t.join();

        const std::string file = std::filesystem::exists(r.feedback_file()) ? read_file(r.feedback_file()) : "[]";
        const auto list = Ordered::parse(file, nullptr, false);
        ASSERT_TRUE(list.is_array()) << file.substr(0, 200);
        // Earlier runs' entries first, as they were.
        ASSERT_GE(list.size(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(list[i].dump(), stored[i]) << i;
        // Then each viewer's answered entries in its order, and perhaps the one it had in flight
        // (saved, its answer cut off by the kill); nothing else.
        std::array<std::size_t, 4> next{};
        for (std::size_t i = stored.size(); i < list.size(); ++i) {
            const std::string entry = list[i].dump();
            bool placed = false;
            for (int v = 0; v < 4 && !placed; ++v) {
                auto& seen = next[v];
                const auto& mine = viewers[v];
                if (seen < mine.answered.size() && mine.answered[seen] == entry) {
                    ++seen;
                    placed = true;
                } else if (seen == mine.answered.size() && mine.in_flight == entry) {
                    ++seen;
                    ++kept_in_flight;
                    placed = true;
                }
            }
            ASSERT_TRUE(placed) << "entry " << i << " is not an answered or in-flight post in its order";
            stored.push_back(entry);
        }
        for (int v = 0; v < 4; ++v) {
            EXPECT_GE(next[v], viewers[v].answered.size()) << "an answered post of viewer " << v << " is missing";
        }
        ASSERT_EQ(file, array_of(stored));

        int new_temporaries = 0;
        for (const auto& name : names_in(r.dir.path())) {
            if (own.contains(name)) continue;
            EXPECT_TRUE(name.starts_with(".tmp") && name.size() == 10) << name;
            new_temporaries += temporaries.insert(name).second;
        }
        EXPECT_LE(new_temporaries, 1);
        cut_saves += new_temporaries;
    }
    std::string failure;
    auto last = serve(r.folder, failure);
    ASSERT_TRUE(last) << failure;
    EXPECT_EQ(curl(last->link + "feedback").body, array_of(stored));
    EXPECT_EQ(names_in(r.dir.path()), own);
    std::printf("%zu entries stored; %d kills cut a save short, %d entries in flight were kept\n", stored.size(), cut_saves,
                kept_in_flight);
}

}  // namespace
}  // namespace orvo::share
