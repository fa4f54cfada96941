#include "orvo_core/telemetry.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::core {
namespace {

const std::string kMove = R"({"kind":"move","at":0,"position":{"x":0.32,"y":0.625}})";
const std::string kClick =
    R"({"button":"left","kind":"click","at":254016000000,"position":{"x":0.5,"y":0.25}})";

Event move_at(std::int64_t at, double x, double y) {
    Event e;
    e.at = Tick{at};
    e.position = Point{x, y};
    return e;
}

std::string line_of(const Event& e) {
    std::string out;
    EXPECT_TRUE(append_event(out, e).has_value());
    return out;
}

TEST(Telemetry, WritesTheLineForm) {
    EXPECT_EQ(line_of(move_at(0, 0.32, 0.625)), kMove);
    Event click = move_at(254'016'000'000, 0.5, 0.25);
    click.kind = EventKind::click;
    click.button = MouseButton::left;
    EXPECT_EQ(line_of(click), kClick);
    click.click_region = ClickRegion{Point{0.1, 0.2}, Point{0.3, 0.4}};
    EXPECT_EQ(line_of(click),
              R"({"click_region":{"lo":{"x":0.1,"y":0.2},"hi":{"x":0.3,"y":0.4}},"button":"left","kind":"click",)"
              R"("at":254016000000,"position":{"x":0.5,"y":0.25}})");
    EXPECT_EQ(line_of(move_at(5, 0, 1)), R"({"kind":"move","at":5,"position":{"x":0.0,"y":1.0}})");
}

struct LineCase {
    std::string line;
    std::optional<std::string> written;  // the event written back, or nothing when the line is refused
};

TEST(Telemetry, ReadsOneLine) {
    const LineCase cases[] = {
        {kMove, kMove},
        {R"({"at":0,"kind":"move","position":{"x":0.32,"y":0.625}})", kMove},
        {"  " + kMove + " \t", kMove},
        {R"({"kind":{"move":null},"at":0,"position":{"x":0.32,"y":0.625}})", kMove},
        {R"({"button":null,"kind":"move","at":0,"position":{"x":0.32,"y":0.625}})", kMove},
        {R"([null,null,"move",0,{"x":0.32,"y":0.625}])", kMove},
        {R"(["move",0,{"x":0.32,"y":0.625}])", std::nullopt},
        {R"({"kind":"drag","at":0,"position":{"x":0,"y":0}})", std::nullopt},
        {R"({"kind":"Move","at":0,"position":{"x":0,"y":0}})", std::nullopt},
        {R"({"kind":"move","at":1.5,"position":{"x":0,"y":0}})", std::nullopt},
        {R"({"kind":"move","at":0,"position":{"x":0,"y":0},"extra":1})", std::nullopt},
        {R"({"kind":"move","at":0,"at":0,"position":{"x":0,"y":0}})", std::nullopt},
        {R"({"kind":"move","position":{"x":0,"y":0}})", std::nullopt},
        {R"({"kind":null,"at":0,"position":{"x":0,"y":0}})", std::nullopt},
        {R"({"button":"middle","kind":"click","at":0,"position":{"x":0,"y":0}})", std::nullopt},
        {"", std::nullopt},
        {kMove + kMove, std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = parse_event(c.line);
        if (c.written) {
            ASSERT_TRUE(e.has_value()) << c.line << ": " << e.error().to_string();
            EXPECT_EQ(line_of(*e), *c.written) << c.line;
        } else {
            EXPECT_FALSE(e.has_value()) << c.line;
        }
    }
}

TEST(Telemetry, ReadsATextLineByLine) {
    const std::string lf = kMove + "\n" + kClick + "\n";
    const std::string crlf = kMove + "\r\n" + kClick + "\r\n";
    const std::string no_final = kMove + "\n" + kClick;
    for (const auto& text : {lf, crlf, no_final}) {
        auto events = read_telemetry(text);
        ASSERT_TRUE(events.has_value()) << events.error().to_string();
        ASSERT_EQ(events->size(), 2u);
        EXPECT_EQ((*events)[1].kind, EventKind::click);
        EXPECT_EQ((*events)[1].button, MouseButton::left);
    }
    auto empty = read_telemetry("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    auto blank = read_telemetry(kMove + "\n\n" + kClick + "\n");
    ASSERT_FALSE(blank.has_value());
    const auto& ev = std::get<Error::Event>(blank.error().value);
    EXPECT_EQ(ev.line, 2u);
    EXPECT_TRUE(blank.error().to_string().starts_with("invalid telemetry event on line 2: ")) << blank.error().to_string();

    auto bad = read_telemetry(kMove + "\n" + kMove + "\n" + R"({"kind":"drag","at":0,"position":{"x":0,"y":0}})" + "\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(std::get<Error::Event>(bad.error().value).line, 3u);
    EXPECT_NE(bad.error().to_string().find("unknown variant `drag`"), std::string::npos) << bad.error().to_string();
}

TEST(Telemetry, WritesToAFile) {
    orvo::test_support::TempDir dir;
    std::FILE* f = std::fopen((dir / "telemetry.jsonl").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(write_event(f, move_at(0, 0.32, 0.625)).has_value());
    std::fputc('\n', f);
    auto refused = write_event(f, move_at(1, std::nan(""), 0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), std::errc::invalid_argument);
    std::fclose(f);
    EXPECT_EQ(dir.read("telemetry.jsonl"), kMove + "\n");
}

}  // namespace
}  // namespace orvo::core

namespace orvo::core {
namespace {

// The in-place reader of compact lines agrees with the record reader on every
// line it accepts, and leaves every other line to it.
TEST(Telemetry, CompactLinesReadInPlaceAsTheRecordReaderReadsThem) {
    const std::string region = R"("click_region":{"lo":{"x":0.1,"y":0.2},"hi":{"x":0.3,"y":0.4}})";
    struct Case {
        std::string line;
        bool compact;  // read by the in-place reader
    };
    const Case cases[] = {
        {kMove, true},
        {kClick, true},
        {R"({"kind":"click","at":5,"position":{"x":1,"y":0},)" + region + "}", true},
        {R"({"position":{"x":-0,"y":1e-3},"at":-7,"kind":"ink_cursor"})", true},
        {R"({"kind":"leave","at":9223372036854775807,"position":{"x":0.5,"y":2.5E+1}})", true},
        {R"({"kind":"move","at":9223372036854775808,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"move","at":1.0,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"move","at":01,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"x":.5,"y":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"x":1e999,"y":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"x":1e-999,"y":0.5}})", false},
        {R"({"kind": "move","at":1,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"x":0.5,"y":0.5}} )", false},
        {R"({"kind":"move","kind":"move","at":1,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"walk","at":1,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"m\u006fve","at":1,"position":{"x":0.5,"y":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"y":0.5,"x":0.5}})", false},
        {R"({"kind":"move","at":1,"position":{"x":0.5,"y":0.5},"button":null})", false},
        {R"({"kind":"move","at":1})", false},
        {R"({"kind":"move","at":1,"position":{"x":0.5,"y":0.5},"extra":1})", false},
        {R"({"kind":"move","at":1,"position":{"x":0.5,"y":0.5})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto fast = parse_compact_event(c.line);
        const auto general = json::from_text<Event>(c.line);
        EXPECT_EQ(fast.has_value(), c.compact) << c.line;
        if (fast) {
            ASSERT_TRUE(general.has_value()) << c.line;
            EXPECT_EQ(*fast, *general) << c.line;
            EXPECT_EQ(std::signbit(fast->position.x), std::signbit(general->position.x)) << c.line;
        }
        // parse_event gives what the record reader gives, value or message.
        const auto event = parse_event(c.line);
        ASSERT_EQ(event.has_value(), general.has_value()) << c.line;
        if (event) {
            EXPECT_EQ(*event, *general) << c.line;
        } else {
            EXPECT_EQ(event.error().to_string(), general.error().to_string()) << c.line;
        }
    }
}

}  // namespace
}  // namespace orvo::core
