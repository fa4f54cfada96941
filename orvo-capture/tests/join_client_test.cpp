// The movie-join client against stand-in helpers: what it writes, how it reports a failed
// helper, and the limit on a helper that never ends.

#include "orvo_capture/join.hpp"
#include "stand_in_helper.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <signal.h>

namespace orvo::capture::camera {
namespace {

using testing::StandInHelperFolder;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using StandInJoin = StandInHelperFolder;

TEST_F(StandInJoin, StandInEchoHelperReceivesTheSlicesAsCompactJsonWithSortedKeys) {
    // The stand-in keeps its arguments and its input.
    script("printf '%s|' \"$@\" > \"$D/args\"; cat > \"$D/input\"");
    ASSERT_TRUE(join_video(dir / "out.mp4", std::vector<JoinSlice>{{60000, "/p/a.mp4", 0}}));
    EXPECT_EQ(read_text(dir / "input"), R"([{"length":60000,"path":"/p/a.mp4","start":0}])");
    EXPECT_EQ(read_text(dir / "args"), "--join-video|" + (dir / "out.mp4").string() + "|");

    ASSERT_TRUE(join_video(dir / "out.mp4", {}));
    EXPECT_EQ(read_text(dir / "input"), "[]");

    ASSERT_TRUE(join_video(dir / "out.mp4", std::vector<JoinSlice>{{1, "/a", -7}, {2, "/b ü", 3}}));
    EXPECT_EQ(read_text(dir / "input"), R"([{"length":1,"path":"/a","start":-7},{"length":2,"path":"/b ü","start":3}])");
}

TEST_F(StandInJoin, StandInFailingHelperGivesItsErrorOutput) {
    script("cat > /dev/null; printf 'no such movie\\n' >&2; exit 3");
    auto r = join_video(dir / "out.mp4", std::vector<JoinSlice>{{60000, "/p/a.mp4", 0}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "joining recording takes: no such movie\n");
}

TEST_F(StandInJoin, PathsThatAreNotTextAreRefusedBeforeAnyHelperStarts) {
    script("touch \"$D/started\"");
    auto r = join_video(dir / "out.mp4", std::vector<JoinSlice>{{60000, std::string("/p/\xff.mp4"), 0}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "joining recording takes: a movie path is not valid UTF-8");
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST_F(StandInJoin, StandInHungHelperIsKilledAtTheLimitAndReaped) {
    // It never reads its input and never ends.
    script("echo $$ > \"$D/pid\"; exec sleep 600");
    const JoinLimits limits{std::chrono::milliseconds(300), 4, std::chrono::milliseconds(80)};
    const auto started = std::chrono::steady_clock::now();
    auto r = join_video(dir / "out.mp4", std::vector<JoinSlice>{{60, "/p/a.mp4", 0}}, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "joining recording takes: the movie joiner did not finish");
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(20));
    const pid_t pid = std::stoi(read_text(dir / "pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the helper was killed and reaped";
}

TEST(JoinLimit, SixtySecondsPlusFourTimesTheJoinedLength) {
    EXPECT_EQ(join_limit({}), std::chrono::milliseconds(60'000));
    const std::vector<JoinSlice> two{{90'000, "/a", 0}, {30'000, "/b", 5}};
    EXPECT_EQ(join_limit(two), std::chrono::milliseconds(60'000 + 4 * 2'000));
    const std::vector<JoinSlice> huge{{INT64_MAX, "/a", 0}, {INT64_MAX, "/b", 0}};
    EXPECT_GT(join_limit(huge), std::chrono::hours(24 * 365));
}

}  // namespace
}  // namespace orvo::capture::camera
