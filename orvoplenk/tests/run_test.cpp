// Running parsed subcommands through the library, and the failure report.

#include "orvo_cli/run.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

namespace orvo::cli {
namespace {

// The line naming the project is in the language of the moment; the system's words under it are its own.
TEST(Run, RenderFailsWithTheLoadErrorBeforeAnyExport) {
    const std::pair<Language, std::string> cases[] = {
        {Language::Ukrainian, "Не вдалося відкрити проєкт /nonexistent/folder.orvoplenk"},
        {Language::English, "Cannot open project /nonexistent/folder.orvoplenk"},
    };
    for (const auto& [language, message] : cases) {
        SCOPED_TRACE(std::string(language.code()));
        ThreadLanguage speaking(language);
        const auto result = run(Render{.project = "/nonexistent/folder.orvoplenk", .out = "o.mp4"});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, message);
        EXPECT_EQ(result.error().causes,
                  std::vector<std::string>{"reading project directory: No such file or directory"});
    }
}

TEST(AppErrorReport, MessageThenCausesOnePerLine) {
    const std::pair<AppError, std::string> cases[] = {
        {AppError{"export failed", {}}, "Error: export failed\n"},
        {AppError{"export failed", {"writing o.mp4"}}, "Error: export failed\n\nCaused by:\n    writing o.mp4\n"},
        {AppError{"a", {"b", "c"}}, "Error: a\n\nCaused by:\n    b\n    c\n"},
        // A helper's line keeps its text, not its line feeds: no empty line follows it.
        {AppError{"Couldn’t find a webcam (no camera device).\n", {}}, "Error: Couldn’t find a webcam (no camera device).\n"},
        {AppError{"starting the take", {"refused\n\n"}}, "Error: starting the take\n\nCaused by:\n    refused\n"},
    };
    for (const auto& [error, report] : cases) EXPECT_EQ(error.report(), report);
}

TEST(AppErrorReport, ExportErrorsShowTheOutermostContextFirstAndTheirOwnTextLast) {
    using encode::Fault;
    const std::pair<encode::Error, AppError> cases[] = {
        {encode::Error(Fault::Quantizer), AppError{"H.264 quantizer must be 10\u201340", {}}},
        {encode::Error(Fault::Canceled).with_context("publishing finished export"),
         AppError{"publishing finished export", {"Export canceled"}}},
        {encode::Error(Fault::IncompleteExport).with_context("inner").with_context("outer"),
         AppError{"outer", {"inner", "incomplete export"}}},
        // The system's error is kept beside its words.
        {encode::Error(Fault::NoModel).with_cause(std::make_error_code(std::errc::permission_denied)),
         AppError{"Choose a local whisper.cpp model", {"Permission denied"},
                  {std::make_error_code(std::errc::permission_denied), {}}}},
        {encode::Error(Fault::NoModel).with_context("outer").with_cause(std::make_error_code(std::errc::io_error)),
         AppError{"outer", {"Choose a local whisper.cpp model", "Input/output error"},
                  {std::make_error_code(std::errc::io_error), {}}}},
    };
    for (const auto& [error, app] : cases) EXPECT_EQ(app_error(error), app) << error.chain();
}

// A project error carries the reader's or the system's words as its cause, also
// inside an export error, and a path context goes on top of the chain.
TEST(AppErrorReport, ProjectErrorsCarryTheirSourceAndPathsComeFirst) {
    const auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
    const std::string gone = enoent.message();
    const core::Error io = core::io_error("project.json", enoent);
    const core::Error json = core::Error::manifest(core::JsonError{"trailing characters", 3, 4});
    // The system's error of an I/O failure is kept beside its words.
    const core::SystemCause system{enoent, {}};
    const std::pair<AppError, AppError> cases[] = {
        {core::app_error(io), AppError{"reading project.json: " + gone, {gone}, system}},
        {core::app_error(json), AppError{"invalid project.json: trailing characters at line 3 column 4",
                                         {"trailing characters at line 3 column 4"}}},
        {core::app_error(core::Error::version(2)), AppError{"unsupported project schema version 2", {}}},
        {app_error(encode::Error(io).with_context("loading")),
         AppError{"loading", {"reading project.json: " + gone, gone}, system}},
        {app_error(encode::Error(encode::Error::Io{enoent}).on_path("opening folder", "/x")),
         AppError{"opening folder /x", {gone}, system}},
        {core::app_error("creating", "/x/y", enoent), AppError{"creating /x/y", {gone}, system}},
        {core::app_error(io).with_context("opening /p.orvoplenk"),
         AppError{"opening /p.orvoplenk", {"reading project.json: " + gone, gone}, system}},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want) << got.text();
}

}  // namespace
}  // namespace orvo::cli
