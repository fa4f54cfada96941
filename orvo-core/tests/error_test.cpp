#include "orvo_core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvo::core {
namespace {

const std::error_code kNoEntry = std::make_error_code(std::errc::no_such_file_or_directory);

struct DisplayCase {
    Error error;
    Error::Kind kind;
    std::string display;
    std::string debug;
    bool has_source;
};

TEST(Error, DisplayDebugAndSourceOfEveryKind) {
    const std::string no_entry = kNoEntry.message();
    const DisplayCase cases[] = {
        {Error::conflict(), Error::Kind::ManifestConflict, "project.json was changed by another editor",
         "ManifestConflict", false},
        {Error::manifest(JsonError{"expected `,` or `}`", 3, 14}), Error::Kind::Manifest,
         "invalid project.json: expected `,` or `}` at line 3 column 14",
         "Manifest(JsonError { message: \"expected `,` or `}`\", line: 3, column: 14 })", true},
        {Error::manifest(JsonError{"float value is not finite"}), Error::Kind::Manifest,
         "invalid project.json: float value is not finite",
         "Manifest(JsonError { message: \"float value is not finite\", line: 0, column: 0 })", true},
        {Error::event(7, "missing field `t`"), Error::Kind::Event,
         "invalid telemetry event on line 7: missing field `t`",
         "Event { line: 7, reason: \"missing field `t`\" }", false},
        {Error::version(2), Error::Kind::Version, "unsupported project schema version 2", "Version(2)", false},
        {Error::version(4294967295u), Error::Kind::Version, "unsupported project schema version 4294967295",
         "Version(4294967295)", false},
        {Error::invalid("duration must be positive"), Error::Kind::Invalid,
         "invalid project: duration must be positive", "Invalid(\"duration must be positive\")", false},
        {io_error("project.json", kNoEntry), Error::Kind::Io, "reading project.json: " + no_entry,
         "Io { name: \"project.json\", source: Os { code: " + std::to_string(ENOENT) + ", message: \"" +
             no_entry + "\" } }",
         true},
        {io_error("project directory", kNoEntry), Error::Kind::Io, "reading project directory: " + no_entry,
         "Io { name: \"project directory\", source: Os { code: " + std::to_string(ENOENT) + ", message: \"" +
             no_entry + "\" } }",
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.display;
        EXPECT_EQ(c.error.to_string(), c.display);
        EXPECT_EQ(c.error.debug_string(), c.debug);
        EXPECT_EQ(!c.error.source().empty(), c.has_source) << c.display;
    }
}

TEST(Error, SourceIsTheCarriedError) {
    Error m = Error::manifest(JsonError{"trailing characters", 1, 5});
    ASSERT_NE(m.source().json, nullptr);
    EXPECT_EQ(*m.source().json, (JsonError{"trailing characters", 1, 5}));
    EXPECT_EQ(m.source().io, nullptr);

    // A failed rename during a save is still reported with the "reading" form.
    Error io = io_error("project.json", std::make_error_code(std::errc::permission_denied));
    ASSERT_NE(io.source().io, nullptr);
    EXPECT_EQ(*io.source().io, std::errc::permission_denied);
    EXPECT_TRUE(io.to_string().starts_with("reading project.json: "));
}

TEST(Error, InvalidMessageIsTheConstantItself) {
    static constexpr std::string_view kRule = "duration must be positive";
    Error e = Error::invalid(kRule);
    EXPECT_EQ(e.invalid_message().data(), kRule.data());
    EXPECT_TRUE(Error::version(1).invalid_message().empty());
}

TEST(Error, IoErrorOwnsItsName) {
    std::string name = "telemetry.jsonl";
    Error e = io_error(name, kNoEntry);
    name.assign("changed");
    EXPECT_EQ(std::get<Error::Io>(e.value).name, "telemetry.jsonl");
}

}  // namespace
}  // namespace orvo::core
