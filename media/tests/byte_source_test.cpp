#include "plenk_media/byte_source.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <thread>
#include <unistd.h>

namespace plenk::media::source {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

Bytes counting_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return b;
}

// An in-memory reader that counts its seeks, can fail its next read or seek once, returns at
// most `chunk` bytes per read and is interrupted by a signal before every other read.
struct MemoryReader {
    Bytes data;
    std::uint64_t position = 0;
    int seeks = 0;
    std::size_t chunk = 3;
    bool interrupt_next = true;
    std::optional<IoError> fail_read;
    std::optional<IoError> fail_seek;

    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) {
        if (fail_read) return std::unexpected(*std::exchange(fail_read, std::nullopt));
        if (std::exchange(interrupt_next, !interrupt_next)) return std::unexpected(IoError::from_errno(EINTR));
        const std::uint64_t left = position < data.size() ? data.size() - position : 0;
        const std::size_t n = std::min<std::uint64_t>({buf.size(), chunk, left});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n, buf.begin());
        position += n;
        return n;
    }
    std::expected<std::uint64_t, IoError> seek(std::uint64_t offset) {
        ++seeks;
        if (fail_seek) return std::unexpected(*std::exchange(fail_seek, std::nullopt));
        return position = offset;
    }
    std::expected<std::uint64_t, IoError> seek_end() {
        if (fail_seek) return std::unexpected(*std::exchange(fail_seek, std::nullopt));
        return position = data.size();
    }
};

static_assert(ReadSeek<MemoryReader>);
static_assert(ReadSeek<FileReader>);

TEST(IoError, TextsAndDebug) {
    EXPECT_EQ(eof().to_string(), "read past end of byte source");
    EXPECT_EQ(eof().kind, IoError::Kind::UnexpectedEof);
    EXPECT_EQ(fill_failed().to_string(), "failed to fill whole buffer");
    EXPECT_EQ(fill_failed().debug_string(), "Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" }");
    const IoError os = IoError::from_errno(ENOENT);
    EXPECT_EQ(os.to_string(), std::error_code(ENOENT, std::system_category()).message());
    EXPECT_EQ(os.debug_string(), "Os { code: " + std::to_string(ENOENT) + ", message: \"" + os.to_string() + "\" }");
    EXPECT_TRUE(IoError::from_errno(EINTR).interrupted());
    EXPECT_FALSE(eof().interrupted());
}

class FileSourceTest : public ::testing::Test {
protected:
    orvo::test_support::TempDir dir;
    Bytes content = counting_bytes(1000);
    std::filesystem::path path = dir / "movie.bin";
    void SetUp() override { orvo::test_support::write_file(path, content); }
};

TEST_F(FileSourceTest, ReadsExactRanges) {
    auto file = FileSource::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->len(), 1000u);
    EXPECT_FALSE(file->is_empty());
    Bytes buf(100);
    ASSERT_TRUE(file->read_at(900, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), content.begin() + 900));
    EXPECT_TRUE(file->read_at(1000, std::span<std::uint8_t>()));  // 0 bytes at the end
    Bytes one(1);
    EXPECT_EQ(file->read_at(1000, one), std::unexpected(fill_failed()));
    EXPECT_EQ(file->read_at(950, buf), std::unexpected(fill_failed()));
    EXPECT_EQ(file->read_at(kMax - 10, buf), std::unexpected(eof()));                  // offset + length overflows
    EXPECT_EQ(file->read_at(std::uint64_t{1} << 63, one), std::unexpected(eof()));  // beyond any file offset
}

TEST_F(FileSourceTest, SourcesThatCannotBeMadeFailWithTheirError) {
    EXPECT_EQ(FileSource::open(dir / "missing.mp4").error(), IoError::from_errno(ENOENT));
    // A descriptor whose length cannot be read fails at once instead of reporting length 0.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(FileSource::adopt(fd).error(), IoError::from_errno(EBADF));
    EXPECT_EQ(FileSource::adopt(-1).error(), IoError::from_errno(EBADF));
}

TEST_F(FileSourceTest, EmptyFileAndReadErrors) {
    orvo::test_support::write_file(dir / "empty", Bytes{});
    auto empty = FileSource::open(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->is_empty());
    // A folder opens, but reading it is an operating-system error passed on unchanged.
    auto folder = FileSource::open(dir.path());
    ASSERT_TRUE(folder);
    Bytes one(1);
    EXPECT_EQ(folder->read_at(0, one), std::unexpected(IoError::from_errno(EISDIR)));
}

TEST_F(FileSourceTest, ReadSeekSourceOverAFile) {
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader);
    auto src = ReadSeekSource<FileReader>::make(std::move(*reader));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->len(), 1000u);
    Bytes buf(10);
    ASSERT_TRUE(src->read_at(5, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), content.begin() + 5));
    // The file shrinks behind the source: the read runs out of bytes.
    ASSERT_EQ(::truncate(path.c_str(), 500), 0);
    EXPECT_EQ(src->read_at(600, buf), std::unexpected(fill_failed()));
}

TEST(ReadSeekSource, BoundsSeeksAndFailures) {
    const Bytes content = counting_bytes(64);
    MemoryReader m;
    m.data = content;
    auto made = ReadSeekSource<MemoryReader>::make(std::move(m));
    ASSERT_TRUE(made);
    auto& src = *made;
    EXPECT_EQ(src.len(), 64u);
    EXPECT_EQ(src.reader().seeks, 0);

    Bytes buf(8);
    EXPECT_TRUE(src.read_at(64, std::span<std::uint8_t>()));
    Bytes one(1);
    EXPECT_EQ(src.read_at(64, one), std::unexpected(eof()));
    EXPECT_EQ(src.read_at(kMax - 2, buf), std::unexpected(eof()));
    EXPECT_EQ(src.read_at(60, buf), std::unexpected(eof()));
    EXPECT_EQ(src.reader().seeks, 0);  // refused before touching the reader

    ASSERT_TRUE(src.read_at(8, buf));
    EXPECT_EQ(src.reader().seeks, 1);
    ASSERT_TRUE(src.read_at(16, buf));  // adjacent: no seek
    EXPECT_EQ(src.reader().seeks, 1);
    EXPECT_EQ(buf, Bytes(content.begin() + 16, content.begin() + 24));

    src.reader().fail_read = IoError::from_errno(EIO);
    EXPECT_EQ(src.read_at(24, buf), std::unexpected(IoError::from_errno(EIO)));
    ASSERT_TRUE(src.read_at(24, buf));  // after a failed read the position is unknown: seek again
    EXPECT_EQ(src.reader().seeks, 2);

    src.reader().fail_seek = IoError::from_errno(ESPIPE);
    EXPECT_EQ(src.read_at(0, buf), std::unexpected(IoError::from_errno(ESPIPE)));
    ASSERT_TRUE(src.read_at(0, buf));
    EXPECT_EQ(src.reader().seeks, 4);
    EXPECT_EQ(buf, Bytes(content.begin(), content.begin() + 8));
}

TEST(ReadSeekSource, FailingSeekToTheEndFailsTheConstruction) {
    MemoryReader m;
    m.fail_seek = IoError::from_errno(ESPIPE);
    EXPECT_EQ(ReadSeekSource<MemoryReader>::make(std::move(m)).error(), IoError::from_errno(ESPIPE));
}

TEST(ReadSeekSource, ReaderThatEndsEarlyFailsToFill) {
    MemoryReader m;
    m.data = counting_bytes(10);
    auto src = ReadSeekSource<MemoryReader>::make(std::move(m));
    ASSERT_TRUE(src);
    src->reader().data.resize(4);  // the data shrinks behind the source
    Bytes buf(6);
    EXPECT_EQ(src->read_at(0, buf), std::unexpected(fill_failed()));
}

// Several threads reading random ranges through one source all get the right bytes.
TEST_F(FileSourceTest, ConcurrentReadsSeeTheirOwnRanges) {
    auto file = FileSource::open(path);
    ASSERT_TRUE(file);
    MemoryReader m;
    m.data = content;
    auto locked = ReadSeekSource<MemoryReader>::make(std::move(m));
    ASSERT_TRUE(locked);
    const ByteSource* sources[] = {&*file, &*locked};
    for (const ByteSource* src : sources) {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 rng(t);
                for (int i = 0; i < 300; ++i) {
                    const std::size_t off = rng() % 900, n = 1 + rng() % 100;
                    Bytes buf(n);
                    if (!src->read_at(off, buf) || !std::equal(buf.begin(), buf.end(), content.begin() + off)) ++wrong;
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace
}  // namespace plenk::media::source
