// The feedback routes through curl, the feedback file beside the review folder and the
// lock that keeps a second session (also of another process, flock(1)) from starting.

#include "orvo_share/feedback.hpp"
#include "orvo_share/review_server.hpp"
#include "review_fixture.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;
using Ordered = nlohmann::ordered_json;

std::string entry_json(std::int64_t at, std::string name, std::string text, bool reaction = false) {
    return Ordered{{"at", at}, {"name", name}, {"text", text}, {"reaction", reaction}}.dump();
}

TEST(Feedback, PostsAnsweredAndStoredBesideTheFolder) {
    Review r(review(true, 10000));
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string url = session->link() + "feedback";
    const std::string origin = "http://" + session->address().host_port();
    EXPECT_EQ(curl(url).body, "[]");

    const std::string comment = entry_json(1500, "Ann", "line one\nline two <img src=x onerror=alert(1)>");
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        int status;
    };
    const auto post = [&](std::string body, std::string type = "application/json") {
        return std::vector<std::string>{"-X", "POST", "-H", "Origin: " + origin, "-H", "Content-Type: " + type,
                                        "--data-binary", std::move(body)};
    };
    auto chunked = post(comment);
    chunked.insert(chunked.end(), {"-H", "Transfer-Encoding: chunked"});
    auto no_origin = std::vector<std::string>{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", comment};
    auto foreign = post(comment);
    foreign[3] = "Origin: http://127.0.0.1:1";
    auto declared_8193 = post(std::string(8193, ' '));
    const std::string spaces_with_reply =
        Ordered{{"at", 0}, {"name", ""}, {"text", "   "}, {"reaction", false}, {"video_url", "https://example.com/r"}}.dump();
    const std::string reaction_with_reply =
        Ordered{{"at", 0}, {"name", ""}, {"text", "\U0001F44D"}, {"reaction", true}, {"video_url", "https://example.com/r"}}.dump();
    const std::vector<Case> cases{
        {"comment", post(comment), 201},
        {"charset parameter", post(entry_json(10000, "", "at the end"), "application/json; charset=utf-8"), 201},
        {"spaces with a reply", post(spaces_with_reply), 201},
        {"thumbs up", post(entry_json(2, "", "\U0001F44D", true)), 201},
        {"heart", post(entry_json(3, "", "\u2764\uFE0F", true)), 201},
        {"Application/JSON", post(comment, "Application/JSON"), 403},
        {"text/plain", post(comment, "text/plain"), 403},
        {"no origin", no_origin, 403},
        {"foreign origin", foreign, 403},
        {"declared 8193", declared_8193, 413},
        {"chunked", chunked, 413},
        {"extra key", post(json{{"at", 0}, {"name", ""}, {"text", "x"}, {"reaction", false}, {"x", 1}}.dump()), 400},
        {"array form", post(R"([0,"","x",false])"), 400},
        {"not JSON", post("{"), 400},
        {"only spaces", post(entry_json(0, "", "   ")), 422},
        {"thumbs up and a space", post(entry_json(0, "", "\U0001F44D ", true)), 422},
        {"heart without selector", post(entry_json(0, "", "\u2764", true)), 422},
        {"reaction with a reply", post(reaction_with_reply), 422},
        {"at -1", post(entry_json(-1, "", "x")), 422},
        {"past the end", post(entry_json(10001, "", "x")), 422},
        {"61-character name", post(entry_json(0, std::string(61, 'n'), "x")), 422},
        {"tab", post(entry_json(0, "", "a\tb")), 422},
    };
    std::vector<std::string> stored;
    for (const auto& c : cases) {
        const auto a = curl(url, c.extra);
        EXPECT_EQ(a.status, c.status) << c.name;
        if (c.status == 201) {
            EXPECT_EQ(a.body, "{}") << c.name;
            stored.push_back(c.extra.back());
        }
    }
    std::string expected = "[";
    for (std::size_t i = 0; i < stored.size(); ++i) expected.append(i ? "," : "").append(stored[i]);
    expected += "]";
    EXPECT_EQ(read_file(r.feedback_file()), expected);
    const auto list = curl(url);
    EXPECT_EQ(list.headers, plain("application/json", expected.size()));
    EXPECT_EQ(list.body, expected);

    // The next session lists them again; only one runs at a time.
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "Another session already has this review open");
    session = std::unexpected(Error{});
    auto again = start_when_free(r.folder);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(curl(again->link() + "feedback").body, expected);
}

TEST(Feedback, FourClientsAtOnceAllStoredOnce) {
    Review r(review(true, 100000));
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string url = session->link() + "feedback";
    const std::string origin = "http://" + session->address().host_port();
    std::vector<std::thread> clients;
    std::atomic<int> created = 0;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 50; ++i) {
                const auto a = curl(url, {"-X", "POST", "-H", "Origin: " + origin, "-H", "Content-Type: application/json",
                                          "--data-binary", entry_json(c * 1000 + i, std::string(1, static_cast<char>('a' + c)), "n")});
                created += a.status == 201;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(created.load(), 200);
    const auto list = json::parse(read_file(r.feedback_file()));
    ASSERT_EQ(list.size(), 200u);
    std::set<std::int64_t> moments;
    for (const auto& e : list) moments.insert(e["at"].get<std::int64_t>());
    EXPECT_EQ(moments.size(), 200u);
}

TEST(Feedback, StorageFaultsAndTheLockOfAnotherProcess) {
    Review r(review(true, 10000));
    // 1000 stored entries: the next post is refused and the file stays as it was.
    std::string full = "[";
    for (int i = 0; i < 1000; ++i) full.append(i ? "," : "").append(entry_json(i, "", "x"));
    full += "]";
    write_file(r.feedback_file(), full);
    {
        auto s = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(s) << s.error().to_string();
        const auto a = curl(s->link() + "feedback", {"-X", "POST", "-H", "Origin: http://" + s->address().host_port(), "-H",
                                                      "Content-Type: application/json", "--data-binary", entry_json(5, "", "y")});
        EXPECT_EQ(a.status, 409);
        EXPECT_EQ(read_file(r.feedback_file()), full);
    }
    write_file(r.feedback_file(), std::string("[").append(entry_json(10001, "", "x")).append("]"));
    const auto refused = start_when_free(r.folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Invalid feedback file");
    // The store is hidden beside the folder: the user is told which file it is.
    const std::string read_store = "Cannot read " + r.feedback_file() + ": ";
    EXPECT_EQ(app_error(refused.error()).text(), read_store + "Invalid feedback file");
    write_file(r.feedback_file(), std::string(9 << 20, ' '));
    EXPECT_EQ(start_report(r.folder), read_store + "Feedback exceeds size limit");
    std::filesystem::remove(r.feedback_file());
    std::filesystem::create_directory(r.feedback_file());
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "Invalid review storage");
    EXPECT_EQ(start_report(r.folder), read_store + "Invalid review storage");
    std::filesystem::remove(r.feedback_file());
    std::filesystem::create_symlink("/etc/hostname", r.feedback_file());
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "Invalid review storage");
    EXPECT_EQ(start_report(r.folder), read_store + "Invalid review storage");
    std::filesystem::remove(r.feedback_file());
    ::mkfifo(r.feedback_file().c_str(), 0600);
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "Invalid review storage");
    EXPECT_EQ(start_report(r.folder), read_store + "Invalid review storage");
    std::filesystem::remove(r.feedback_file());

    // flock(1) holds the lock in another process while it runs a script that waits for a
    // line that the test writes when it has tried to start.
    const std::string lock = (r.dir / ".Demo.orvoview.feedback.lock").string();
    const std::string ready = (r.dir / "held").string();
    std::thread holder([&] {
        orvo::test_support::run({"flock", "-n", lock, "/bin/sh", "-c",
                                 "touch \"$0\"; while [ ! -e \"$0.done\" ]; do sleep 0.05; done", ready});
    });
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "Another session already has this review open");
    write_file(ready + ".done", "");
    holder.join();
    EXPECT_EQ(start_error(r.folder, "127.0.0.1"), "started");
}

}  // namespace
}  // namespace orvo::share
