#include "orvo_core/bundle.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::core {
namespace {

namespace fs = std::filesystem;
using orvo::test_support::TempDir;

ManifestText text_of(std::string text) {
    return [text = std::move(text)]() -> std::expected<std::string, Error> { return text; };
}

struct ReadCase {
    const char* name;
    std::size_t limit;
    std::optional<std::string> text;  // the text read, or nothing for an error
    const char* error;                // the error's display text (prefix for Io)
};

class ReadTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("exact.txt", "12345");
        dir_.write("empty.txt", "");
        dir_.write("bad-utf8.txt", "ab\xff");
        dir_.write("long-bad.txt", "12345\xff");  // the limit is broken before the bad byte
        dir_.write("uk.txt", "Привіт");
        fs::create_directory(dir_ / "folder");
        fs::create_symlink("exact.txt", dir_ / "link");
        ::mkfifo((dir_ / "fifo").c_str(), 0600);
        fs::create_symlink((dir_.path().parent_path()).string(), dir_ / "escape");
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = (dir_ / "socket").string();
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socket_fd_ = s;
        handle_.emplace(std::move(*DirHandle::open(dir_.path().c_str())));
    }
    void TearDown() override { ::close(socket_fd_); }

    TempDir dir_;
    int socket_fd_ = -1;
    std::optional<DirHandle> handle_;
};

TEST_F(ReadTextTest, LimitsKindsAndEncoding) {
    const std::string eilseq = std::make_error_code(std::errc::illegal_byte_sequence).message();
    const std::string enoent = std::make_error_code(std::errc::no_such_file_or_directory).message();
    const std::string exdev = std::make_error_code(std::errc::cross_device_link).message();
    const ReadCase cases[] = {
        {"exact.txt", 5, "12345", nullptr},
        {"exact.txt", 4, std::nullopt, "invalid project: bundle text asset exceeds its size limit"},
        {"exact.txt", 0, std::nullopt, "invalid project: bundle text asset exceeds its size limit"},
        {"empty.txt", 0, "", nullptr},
        {"uk.txt", 100, "Привіт", nullptr},
        {"link", 5, "12345", nullptr},
        {"long-bad.txt", 5, std::nullopt, "invalid project: bundle text asset exceeds its size limit"},
        {"bad-utf8.txt", 10, std::nullopt, nullptr},
        {"folder", 10, std::nullopt, "invalid project: bundle asset must be a regular file"},
        {"fifo", 10, std::nullopt, "invalid project: bundle asset must be a regular file"},
        {"socket", 10, std::nullopt, "invalid project: bundle asset must be a regular file"},
        {"missing.txt", 10, std::nullopt, nullptr},
        {"escape/x", 10, std::nullopt, nullptr},
    };
    const std::map<std::string, std::string> io_texts = {
        {"bad-utf8.txt", "reading bad-utf8.txt: " + eilseq},
        {"missing.txt", "reading missing.txt: " + enoent},
        {"escape/x", "reading escape/x: " + exdev},
    };
    for (const auto& c : cases) {
        auto got = read_text(*handle_, c.name, c.limit);
        if (c.text) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
            EXPECT_EQ(*got, *c.text);
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            std::string want = c.error ? c.error : io_texts.at(c.name);
            EXPECT_EQ(got.error().to_string(), want);
        }
    }
}

TEST_F(ReadTextTest, RequireFile) {
    EXPECT_TRUE(require_file(*handle_, "exact.txt").has_value());
    EXPECT_TRUE(require_file(*handle_, "link").has_value());
    EXPECT_EQ(require_file(*handle_, "folder").error().to_string(),
              "invalid project: bundle asset must be a regular file");
    EXPECT_EQ(require_file(*handle_, "socket").error().to_string(),
              "invalid project: bundle asset must be a regular file");
    EXPECT_EQ(require_file(*handle_, "missing.txt").error().kind(), Error::Kind::Io);
    EXPECT_EQ(require_file(*handle_, "escape/x").error().kind(), Error::Kind::Io);
}

TEST(ManifestText, LimitIs32MiB) {
    EXPECT_TRUE(manifest_text_within_limit(std::string(kProjectJsonLimit, 'x')).has_value());
    EXPECT_EQ(manifest_text_within_limit(std::string(kProjectJsonLimit + 1, 'x')).error().to_string(),
              "invalid project: project.json exceeds 32 MiB");
}

class ManifestWriterTest : public ::testing::Test {
protected:
    std::expected<void, Error> save(const std::string& text, std::optional<Sha256Digest>& revision,
                                    std::optional<Sha256Digest> expected) {
        auto writer = ManifestWriter::lock(dir_.path().c_str());
        if (!writer) return std::unexpected(writer.error());
        return writer->save_checked(text_of(text), revision, expected);
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename());
        }
        return out;
    }
    TempDir dir_;
};

TEST_F(ManifestWriterTest, SavesWithoutRevisionThenChecksTheOneItHolds) {
    std::optional<Sha256Digest> revision;
    ASSERT_TRUE(save("{\n  \"a\": 1\n}", revision, std::nullopt).has_value());
    ASSERT_TRUE(revision.has_value());
    EXPECT_EQ(dir_.read("project.json"), "{\n  \"a\": 1\n}");
    EXPECT_EQ(*revision, sha256("{\n  \"a\": 1\n}"));
    // The revision now holds the digest of what was written, so the next save passes.
    ASSERT_TRUE(save("{\n  \"a\": 2\n}", revision, revision).has_value());
    EXPECT_EQ(dir_.read("project.json"), "{\n  \"a\": 2\n}");
    std::string sum = orvo::test_support::run({"sha256sum", (dir_ / "project.json").string()}).out;
    EXPECT_EQ(sum.substr(0, 64), to_hex(*revision));
    struct stat st{};
    ASSERT_EQ(::stat((dir_ / "project.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::is_regular_file(dir_ / ".orvoplenk-mcp.lock"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ManifestWriterTest, ChangedByAnotherEditorWritesNothing) {
    std::optional<Sha256Digest> mine;
    ASSERT_TRUE(save("{\"v\": 1}", mine, std::nullopt).has_value());
    std::optional<Sha256Digest> theirs = mine;
    ASSERT_TRUE(save("{\"v\": 2}", theirs, theirs).has_value());

    const auto before = mine;
    auto result = save("{\"v\": 3}", mine, mine);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "project.json was changed by another editor");
    EXPECT_EQ(mine, before);
    EXPECT_EQ(dir_.read("project.json"), "{\"v\": 2}");
}

TEST_F(ManifestWriterTest, MissingProjectJsonFailsTheCheck) {
    std::optional<Sha256Digest> revision = sha256("x");
    auto result = save("{}", revision, revision);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Error::Kind::Io);
    EXPECT_TRUE(result.error().to_string().starts_with("reading project.json: "));
}

TEST_F(ManifestWriterTest, ManifestErrorIsReturnedUnchanged) {
    auto writer = ManifestWriter::lock(dir_.path().c_str());
    ASSERT_TRUE(writer.has_value());
    std::optional<Sha256Digest> revision;
    auto result = writer->save_checked(
        []() -> std::expected<std::string, Error> { return std::unexpected(Error::invalid("project.json exceeds 32 MiB")); },
        revision, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "invalid project: project.json exceeds 32 MiB");
    EXPECT_FALSE(fs::exists(dir_ / "project.json"));
}

TEST_F(ManifestWriterTest, FailedRenameLeavesNoTemporaryFile) {
    fs::create_directory(dir_ / "project.json");
    dir_.write("project.json/keep", "x");
    std::optional<Sha256Digest> revision;
    auto result = save("{}", revision, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Error::Kind::Io);
    EXPECT_EQ(std::get<Error::Io>(result.error().value).name, "project.json");
    EXPECT_FALSE(revision.has_value());
    EXPECT_TRUE(temporaries().empty());
}

struct LockCase {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* error;  // nullptr: the lock is taken
};

TEST(ManifestWriterLock, LockFileKinds) {
    const LockCase cases[] = {
        {"fresh bundle", [](const TempDir&) {}, nullptr},
        {"stale lock file", [](const TempDir& d) { d.write(".orvoplenk-mcp.lock", "left over"); }, nullptr},
        {"link to a regular file",
         [](const TempDir& d) {
             d.write("target", "");
             fs::create_symlink("target", d / ".orvoplenk-mcp.lock");
         },
         "invalid project: invalid project lock file"},
        {"dangling link", [](const TempDir& d) { fs::create_symlink("nowhere", d / ".orvoplenk-mcp.lock"); },
         "invalid project: invalid project lock file"},
        {"folder", [](const TempDir& d) { fs::create_directory(d / ".orvoplenk-mcp.lock"); },
         "invalid project: invalid project lock file"},
        {"pipe", [](const TempDir& d) { ::mkfifo((d / ".orvoplenk-mcp.lock").c_str(), 0600); },
         "invalid project: invalid project lock file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.make(dir);
        auto writer = ManifestWriter::lock(dir.path().c_str());
        if (!c.error) {
            EXPECT_TRUE(writer.has_value()) << c.what << ": " << writer.error().to_string();
        } else {
            ASSERT_FALSE(writer.has_value()) << c.what;
            EXPECT_EQ(writer.error().to_string(), c.error) << c.what;
        }
    }
    // The content of a stale lock file is never touched.
    TempDir dir;
    dir.write(".orvoplenk-mcp.lock", "left over");
    ASSERT_TRUE(ManifestWriter::lock(dir.path().c_str()).has_value());
    EXPECT_EQ(dir.read(".orvoplenk-mcp.lock"), "left over");
}

TEST(ManifestWriterLock, BundleMustBeAFolder) {
    TempDir dir;
    dir.write("not-a-folder", "");
    for (auto path : {dir / "not-a-folder", dir / "missing"}) {
        auto writer = ManifestWriter::lock(path.c_str());
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(std::get<Error::Io>(writer.error().value).name, "project directory");
    }
}

TEST(ManifestWriterLock, WaitsForAnotherProcessHoldingTheLock) {
    TempDir dir;
    dir.write(".orvoplenk-mcp.lock", "");
    // util-linux flock holds the lock, says so, and leaves a mark just before letting go.
    const std::string lock = dir.file(".orvoplenk-mcp.lock"), released = dir.file("released");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("flock", "flock", lock.c_str(), "sh", "-c", "echo held; sleep 0.5; touch \"$1\"", "sh",
                 released.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* holder = ::fdopen(out[0], "r");
    ASSERT_NE(holder, nullptr);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    ASSERT_STREQ(line, "held\n");
    EXPECT_FALSE(fs::exists(dir / "released"));

    auto writer = ManifestWriter::lock(dir.path().c_str());
    ASSERT_TRUE(writer.has_value());
    EXPECT_TRUE(fs::exists(dir / "released"));
    std::optional<Sha256Digest> revision;
    EXPECT_TRUE(writer->save_checked(text_of("{}"), revision, std::nullopt).has_value());
    std::fclose(holder);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

TEST(ManifestWriterCrash, KilledSaveLeavesOldOrNewFile) {
    TempDir dir;
    const std::string old_text = "{\n  \"old\": \"" + std::string(200'000, 'o') + "\"\n}";
    const std::string new_text = "{\n  \"new\": \"" + std::string(300'000, 'n') + "\"\n}";
    dir.write("project.json", old_text);
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                auto writer = ManifestWriter::lock(dir.path().c_str());
                if (!writer) ::_exit(2);
                std::optional<Sha256Digest> revision;
                if (!writer->save_checked(text_of(i % 2 ? old_text : new_text), revision, std::nullopt)) ::_exit(3);
            }
        }
        ::usleep(std::uniform_int_distribution<unsigned>(0, 20'000)(rng));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
        std::string now = dir.read("project.json");
        ASSERT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace orvo::core
