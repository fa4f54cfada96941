#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::test_support {
namespace {

TEST(Run, ArgumentsReachTheProgramUntouchedByAnyShell) {
    const RunResult r = run({"printf", "%s|", "a b", "$HOME", "'q'", "*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a b|$HOME|'q'|*|");
}

TEST(Run, StandardErrorGoesWhereAsked) {
    const std::string script = "echo out; echo err >&2; exit 3";
    struct Case {
        Stderr to;
        std::string out, err;
    };
    for (const Case& c : {Case{Stderr::join, "out\nerr\n", ""}, Case{Stderr::discard, "out\n", ""},
                          Case{Stderr::capture, "out\n", "err\n"}}) {
        const RunResult r = run({"sh", "-c", script}, c.to);
        EXPECT_EQ(r.status, 3);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Run, LargeOutputOnBothStreamsDoesNotStall) {
    const RunResult r = run({"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"}, Stderr::capture);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 300000u);
    EXPECT_EQ(r.err.size(), 200000u);
}

TEST(Run, AProgramThatCannotStartOrDiesBySignalHasNoStatus) {
    EXPECT_EQ(run({"orvo-no-such-program-here"}).status, -1);
    EXPECT_EQ(run({"sh", "-c", "kill -9 $$"}).status, -1);
    EXPECT_EQ(run({}).status, -1);
}

TEST(Run, ShellScriptsTakePathsAsPositionalParameters) {
    const RunResult r = run_shell("printf '%s' \"$1\" | wc -c", {"it's a $path"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "12\n");
    EXPECT_EQ(run_shell("printf %s " + quoted("it's")).out, "it's");
}

TEST(Run, OptionListsSplitAtSpacesOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    for (const Case& c : {Case{"-c:v libx264  -bf 2", {"-c:v", "libx264", "-bf", "2"}}, Case{"", {}},
                          Case{"   ", {}}, Case{" -vf 'a b' ", {"-vf", "'a", "b'"}}, Case{"$x|*", {"$x|*"}}}) {
        EXPECT_EQ(words(c.text), c.want) << c.text;
    }
    EXPECT_EQ(command_line({"ffmpeg", "-i", "a b.mp4"}), "ffmpeg -i a b.mp4");
    EXPECT_EQ(command_line({}), "");
}

TEST(Run, ProgramsAreFoundOnPath) {
    EXPECT_TRUE(have_program("sh"));
    EXPECT_FALSE(have_program("orvo-no-such-program-here"));
    EXPECT_FALSE(have_program("/bin/sh"));
}

TEST(TempDir, HoldsFilesAndIsRemovedWithThem) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        dir.write("a.txt", "hello");
        EXPECT_EQ(dir.read("a.txt"), "hello");
        const std::vector<std::uint8_t> bytes{0, 1, 255};
        write_file(dir / "b.bin", bytes);
        EXPECT_EQ(read_file(dir.file("b.bin")), bytes);
        TempDir other;
        EXPECT_NE(other.path(), kept);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace orvo::test_support
