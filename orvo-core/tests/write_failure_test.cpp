// Which failures of a writer are its disk's or its folder's, and how they read.

#include "orvo_core/write_failure.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace orvo::core {
namespace {

std::error_code system(int code) { return {code, std::generic_category()}; }

TEST(WriteFailure, TheDisksCausesInBothLanguagesAndNoOthers) {
    const struct {
        int code;
        const char* uk;
        const char* en;
    } cases[] = {
        {ENOSPC, "На диску не лишилося місця", "The disk is full"},
        {EDQUOT, "На диску не лишилося місця", "The disk is full"},
        {EROFS, "Диск доступний лише для читання", "The disk is read-only"},
        {EACCES, "Немає дозволу на запис у цю папку", "You may not write in this folder"},
        {EPERM, "Немає дозволу на запис у цю папку", "You may not write in this folder"},
        {ENOENT, nullptr, nullptr},
        {EIO, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(system(c.code).message());
        for (const Language language : {Language::Ukrainian, Language::English}) {
            const ThreadLanguage chosen(language);
            const char* want = language == Language::English ? c.en : c.uk;
            const auto cause = disk_cause(system(c.code));
            EXPECT_EQ(cause.has_value(), want != nullptr);
            if (cause && want) {
                EXPECT_EQ(*cause, want);
            }
            const AppError error = write_failure("out/talk.mp4", system(c.code));
            EXPECT_EQ(error.message, language == Language::English ? "Cannot write out/talk.mp4"
                                                                   : "Не вдалося записати out/talk.mp4");
            ASSERT_EQ(error.causes.size(), 1u);
            EXPECT_EQ(error.causes[0], want ? std::string(want) : system(c.code).message());
        }
    }
    // Another category's code of the same number is not the system's.
    EXPECT_FALSE(disk_cause(std::error_code(ENOSPC, std::iostream_category())).has_value());
}

TEST(WriteFailure, OnlyAFullDiskOrADestinationFolderThatRefusesIsTheDestinationsFailure) {
    test_support::TempDir dir;
    const ThreadLanguage english(Language::English);
    const auto failed = [](int code) {
        return AppError{"writing somewhere", {system(code).message()}, {system(code), {}}};
    };
    const std::string out = (dir / "talk.mp4").string();
    // A full disk is known from the system's error the failure carries.
    auto full = destination_failure(failed(ENOSPC), out);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->report(), "Error: Cannot write " + out + "\n\nCaused by:\n    The disk is full\n");
    // ...and kept through the lines put above it.
    EXPECT_TRUE(destination_failure(failed(EDQUOT).with_context("saving").with_context("exporting"), out).has_value());
    // The system's words alone (an outside program's message, a file's name) are not its error.
    EXPECT_FALSE(destination_failure(AppError{"writing somewhere", {system(ENOSPC).message()}}, out).has_value());
    // A refusal where the destination's folder takes new files is some other file's.
    EXPECT_FALSE(destination_failure(failed(EACCES), out).has_value());
    EXPECT_FALSE(destination_failure(failed(EROFS), out).has_value());
    // Failures that are not the disk's stay as they were.
    EXPECT_FALSE(destination_failure(failed(ENOENT), out).has_value());
    EXPECT_FALSE(destination_failure(AppError{"Choose a new .orvoplenk project", {}}, out).has_value());
    // A folder given with a final slash is tried in its parent, and nothing is left there.
    EXPECT_FALSE(destination_failure(failed(EACCES), out + ".orvoview/").has_value());
    EXPECT_TRUE(test_support::names_in(dir.path()).empty());
}

// A call that failed on a writer's files in the temporary folder is that folder's failure, named
// as TMPDIR, not the destination's; a refusal only when the temporary folder refuses too.
TEST(WriteFailure, AFailureInTheTemporaryFolderNamesTheTemporaryFolder) {
    test_support::TempDir dir;
    const std::filesystem::path temporary = dir / "tmp";
    std::filesystem::create_directories(temporary);
    const std::string out = (dir / "talk.srt").string();
    const auto failed = [&](int code) {
        return AppError{"writing voice.wav", {system(code).message()}, {system(code), temporary}};
    };
    for (const Language language : {Language::Ukrainian, Language::English}) {
        const ThreadLanguage chosen(language);
        const auto full = destination_failure(failed(ENOSPC), out);
        ASSERT_TRUE(full.has_value());
        EXPECT_EQ(full->report(), language == Language::English
                                      ? "Error: Cannot write temporary files in " + temporary.string() +
                                            " (TMPDIR)\n\nCaused by:\n    The disk is full\n"
                                      : "Error: Не вдалося записати тимчасові файли в " + temporary.string() +
                                            " (TMPDIR)\n\nCaused by:\n    На диску не лишилося місця\n");
    }
    // The temporary folder takes new files, so a refusal there is not its own.
    EXPECT_FALSE(destination_failure(failed(EACCES), out).has_value());
    EXPECT_FALSE(destination_failure(failed(ENOENT), out).has_value());
    EXPECT_TRUE(test_support::names_in(temporary).empty());
}

}  // namespace
}  // namespace orvo::core
