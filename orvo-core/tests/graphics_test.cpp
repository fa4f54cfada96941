#include "orvo_core/graphics.hpp"

#include "record_cases.hpp"

#include <fmt/format.h>

#include <limits>

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;
using testing::message_of;
using testing::repeat;

const std::string kRest =
    R"("range":{"start":0,"end":10},"a":{"x":0.1,"y":0.1},"b":{"x":0.9,"y":0.9},"color":[255,0,0],)"
    R"("stroke":0.01,"filled":false,"opacity":255,"visible":true})";

std::string with_kind(const std::string& kind) { return R"({"kind":)" + kind + "," + kRest; }

TEST(Graphic, JsonForms) {
    check_cases<Graphic>({
        {with_kind(R"("line")"), with_kind(R"("line")")},
        {with_kind(R"({"line":null})"), with_kind(R"("line")")},
        {with_kind(R"({"blur":{"strength":40}})"), with_kind(R"({"blur":{"strength":40}})")},
        {with_kind(R"({"blur":[40]})"), with_kind(R"({"blur":{"strength":40}})")},
        {with_kind(R"({"text":{"size":32,"font":"source_serif4","content":"Hi\tthere"}})"),
         with_kind(R"({"text":{"content":"Hi\tthere","font":"source_serif4","size":32}})")},
        {with_kind(R"({"text":["x","ibm_plex_mono",8]})"),
         with_kind(R"({"text":{"content":"x","font":"ibm_plex_mono","size":8}})")},
        {with_kind(R"({"gif":{"data":"R0lGODlh"}})"), with_kind(R"({"gif":{"data":"R0lGODlh"}})")},
        {with_kind(R"({"gif":["R0lG"]})"), with_kind(R"({"gif":{"data":"R0lG"}})")},
        {with_kind(R"("blur")"), "invalid type: unit variant, expected newtype variant at line 1 column 9"},
        {with_kind(R"("text")"), "invalid type: unit variant, expected newtype variant at line 1 column 9"},
        {with_kind(R"({"line":1})"), "invalid type: integer `1`, expected unit at line 1 column 17"},
        {with_kind(R"({"line":{}})"), "invalid type: map, expected unit at line 1 column 17"},
        {with_kind(R"({"line":null,"arrow":null})"), "invalid length 2, expected map with a single key at line 1 column 34"},
        {with_kind(R"({"blur":{"strength":40,"radius":2}})"),
         "unknown field `radius`, expected `strength` at line 1 column 32"},
        {with_kind(R"({"blur":{}})"), "missing field `strength` at line 1 column 18"},
        {with_kind(R"({"blur":{"strength":256}})"), "invalid value: integer `256`, expected u8 at line 1 column 29"},
        {with_kind(R"({"blur":{"strength":-1}})"), "invalid value: integer `-1`, expected u8 at line 1 column 29"},
        {with_kind(R"({"gif":{"data":"a","data":"b"}})"), "duplicate field `data` at line 1 column 28"},
        {with_kind(R"({"gif":{}})"), "missing field `data` at line 1 column 17"},
        {with_kind(R"({"text":{"content":"x","font":"inter"}})"), "missing field `size` at line 1 column 46"},
        {with_kind(R"({"text":{"content":"x","font":"inter","size":65536}})"),
         "invalid value: integer `65536`, expected u16 at line 1 column 54"},
        {with_kind(R"({"text":{"content":"x","font":"comic","size":8}})"),
         "unknown variant `comic`, expected one of `inter`, `source_serif4`, `ibm_plex_mono` at line 1 column 39"},
        {with_kind(R"({"star":null})"),
         "unknown variant `star`, expected one of `line`, `arrow`, `rectangle`, `ellipse`, `rounded_square`, "
         "`circle`, `redact`, `blur`, `spotlight`, `text`, `gif` at line 1 column 10"},
        {with_kind("5"), "invalid type: integer `5`, expected enum GraphicKind at line 1 column 9"},
        // Every key is required.
        {R"({"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0,0],"stroke":0.01,"filled":false,"opacity":1})",
         "missing field `visible` at line 1 column 106"},
        {with_kind(R"("line")").substr(0, with_kind(R"("line")").size() - 1) + R"(,"z":1})",
         "unknown field `z`, expected one of `kind`, `range`, `a`, `b`, `color`, `stroke`, `filled`, `opacity`, "
         "`visible` at line 1 column 165"},
        {R"({"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0],"stroke":0.01,"filled":false,"opacity":1,"visible":true})",
         "invalid length 2, expected an array of length 3 at line 1 column 62"},
        {R"({"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0,256],"stroke":0.01,"filled":false,"opacity":1,"visible":true})",
         "invalid value: integer `256`, expected u8 at line 1 column 63"},
        {R"({"kind":"line","range":[0,1],"a":[0,0],"b":[1,1],"color":[0,0,0],"stroke":0.01,"filled":false,"opacity":1.0,"visible":true})",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 105"},
        // The list form holds all nine values; the stroke keeps the nearest 32-bit float.
        {R"(["arrow",[0,1],[0,0],[1,1],[0,0,0],0.1,true,0,false])",
         R"({"kind":"arrow","range":{"start":0,"end":1},"a":{"x":0.0,"y":0.0},"b":{"x":1.0,"y":1.0},"color":[0,0,0],)"
         R"("stroke":0.1,"filled":true,"opacity":0,"visible":false})"},
        {R"(["arrow",[0,1],[0,0],[1,1],[0,0,0],0.1,true,0])",
         "invalid length 8, expected struct Graphic with 9 elements at line 1 column 46"},
    });
    check_round_trip<Graphic>(with_kind(R"({"text":{"content":"Line\nTwo\r\n","font":"inter","size":256}})"));
}

TEST(GraphicKind, NamesFollowTheNumbering) {
    const char* const names[] = {"line",     "arrow",  "rectangle", "ellipse",  "rounded_square", "circle",
                                 "redact",   "blur",   "spotlight", "text",     "gif"};
    const char* const data[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                R"({"strength":1})", nullptr, R"({"content":"","font":"inter","size":8})",
                                R"({"data":"x"})"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string text = data[i] == nullptr ? fmt::format("\"{}\"", names[i])
                                                    : fmt::format("{{\"{}\":{}}}", names[i], data[i]);
        auto kind = json::from_text<GraphicKind>(text);
        ASSERT_TRUE(kind) << text;
        EXPECT_EQ(static_cast<std::size_t>(kind->type()), i) << text;
        EXPECT_EQ(json::to_text(*kind).value(), text);
    }
}

Graphic box(GraphicKind::Value kind = GraphicKind::Rectangle{}) {
    Graphic g;
    g.kind.value = std::move(kind);
    g.range = Trim{Tick{0}, Tick{100}};
    g.a = {0.1, 0.1};
    g.b = {0.9, 0.9};
    g.stroke = 0.01f;
    return g;
}

Graphic text(std::string content, std::uint16_t size = 32) {
    return box(TextBlock{std::move(content), TextFont::inter, size});
}

Graphic gif(std::size_t bytes) { return box(GraphicKind::Gif{SharedText(std::string(bytes, 'R'))}); }

TEST(Graphic, ValidateAll) {
    const Tick d{100};
    const std::string_view many = "too many graphics";
    const std::string_view trim = "trim must satisfy 0 <= start < end <= duration";
    const std::string_view blur = "blur strength must be between 1 and 100";
    const std::string_view geometry = "invalid graphic geometry";
    const std::string_view block = "invalid text block";
    const std::string_view gif_size = "invalid GIF size";
    const std::string_view total = "embedded GIFs exceed the project limit";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto changed = [](Graphic g, auto change) {
        change(g);
        return g;
    };
    auto line = [&](GraphicKind::Value kind, Point a, Point b) {
        return changed(box(std::move(kind)), [&](Graphic& g) { g.a = a; g.b = b; });
    };
    Graphic bad_range = changed(box(), [](Graphic& g) { g.range.start = Tick{-1}; });
    Graphic bad_shape = changed(box(), [](Graphic& g) { g.b.x = g.a.x; });
    struct RuleCase {
        const char* what;
        std::vector<Graphic> list;
        std::string_view message;
    };
    const RuleCase cases[] = {
        {"empty", {}, ""},
        {"64 graphics", std::vector<Graphic>(64, box()), ""},
        {"65 graphics", std::vector<Graphic>(65, box()), many},
        {"65 bad graphics", std::vector<Graphic>(65, bad_range), many},
        {"whole duration", {changed(box(), [](Graphic& g) { g.range = {Tick{0}, Tick{100}}; })}, ""},
        {"end past the duration", {changed(box(), [](Graphic& g) { g.range.end = Tick{101}; })}, trim},
        {"start -1", {bad_range}, trim},
        {"empty range", {changed(box(), [](Graphic& g) { g.range = {Tick{5}, Tick{5}}; })}, trim},
        {"corners 0 and 1", {line(GraphicKind::Rectangle{}, {0, 0}, {1, 1})}, ""},
        {"b.x above 1", {line(GraphicKind::Rectangle{}, {0, 0}, {1.0000001, 1})}, geometry},
        {"a.x below 0", {line(GraphicKind::Rectangle{}, {-0.0000001, 0}, {1, 1})}, geometry},
        {"NaN y", {line(GraphicKind::Line{}, {0, nan}, {1, 1})}, geometry},
        {"stroke 0.0005", {changed(box(), [](Graphic& g) { g.stroke = 0.0005f; })}, ""},
        {"stroke 0.1", {changed(box(), [](Graphic& g) { g.stroke = 0.1f; })}, ""},
        {"stroke 0.00049", {changed(box(), [](Graphic& g) { g.stroke = 0.00049f; })}, geometry},
        {"stroke 0.1001", {changed(box(), [](Graphic& g) { g.stroke = 0.1001f; })}, geometry},
        {"stroke NaN", {changed(box(), [](Graphic& g) { g.stroke = std::numeric_limits<float>::quiet_NaN(); })}, geometry},
        {"line of one point", {line(GraphicKind::Line{}, {0.5, 0.5}, {0.5, 0.5})}, geometry},
        {"vertical line", {line(GraphicKind::Line{}, {0.5, 0.1}, {0.5, 0.9})}, ""},
        {"arrow up and left", {line(GraphicKind::Arrow{}, {0.9, 0.9}, {0.1, 0.1})}, ""},
        {"arrow of one point", {line(GraphicKind::Arrow{}, {0.2, 0.2}, {0.2, 0.2})}, geometry},
        {"rectangle of one x", {line(GraphicKind::Rectangle{}, {0.5, 0.1}, {0.5, 0.9})}, geometry},
        {"redact with b left of a", {line(GraphicKind::Redact{}, {0.5, 0.1}, {0.4, 0.9})}, geometry},
        {"text of one x", {changed(text("x"), [](Graphic& g) { g.b.x = g.a.x; })}, geometry},
        {"gif of one y", {changed(gif(4), [](Graphic& g) { g.b.y = g.a.y; })}, geometry},
        {"spotlight box", {box(GraphicKind::Spotlight{})}, ""},
        {"blur 1", {box(GraphicKind::Blur{1})}, ""},
        {"blur 100", {box(GraphicKind::Blur{100})}, ""},
        {"blur 0", {box(GraphicKind::Blur{0})}, blur},
        {"blur 101", {box(GraphicKind::Blur{101})}, blur},
        // Within one graphic: range, then blur, then geometry.
        {"blur 0 with a bad range", {changed(box(GraphicKind::Blur{0}), [](Graphic& g) { g.range.start = Tick{-1}; })}, trim},
        {"blur 0 with a bad shape", {changed(box(GraphicKind::Blur{0}), [](Graphic& g) { g.b.x = g.a.x; })}, blur},
        {"text size 8", {text("x", 8)}, ""},
        {"text size 256", {text("x", 256)}, ""},
        {"text size 7", {text("x", 7)}, block},
        {"text size 257", {text("x", 257)}, block},
        {"2048 characters of two bytes", {text(repeat("ж", 2048))}, ""},
        {"2049 characters", {text(std::string(2049, 'a'))}, block},
        {"tab, line feed, carriage return", {text("a\tb\nc\r\n")}, ""},
        {"U+0000", {text(std::string("a\0b", 3))}, block},
        {"U+001B", {text("a\x1B")}, block},
        {"U+007F", {text("a\x7F")}, block},
        {"U+0085", {text("a\u0085")}, block},
        {"empty content", {text("")}, ""},
        {"bad text with a bad shape", {changed(text("", 1), [](Graphic& g) { g.b.x = g.a.x; })}, geometry},
        {"gif of one byte", {gif(1)}, ""},
        {"empty gif", {gif(0)}, gif_size},
        {"gif of 11,184,812 bytes", {gif(11'184'812)}, ""},
        {"gif of 11,184,813 bytes", {gif(11'184'813)}, gif_size},
        {"three gifs of 8 MiB", {gif(8'388'608), gif(8'388'608), gif(8'388'608)}, ""},
        {"one byte more", {gif(8'388'608), gif(8'388'609), gif(8'388'608)}, total},
        // A graphic that fails a rule wins over the total.
        {"total and a later bad graphic", {gif(8'388'608), gif(8'388'609), gif(8'388'608), bad_shape}, geometry},
        {"range of the second before the shape of the fifth", {box(), bad_range, box(), box(), bad_shape}, trim},
        {"spotlight of opacity 0", {changed(box(GraphicKind::Spotlight{}), [](Graphic& g) { g.opacity = 0; })}, ""},
        {"redact of opacity 0", {changed(box(GraphicKind::Redact{}), [](Graphic& g) { g.opacity = 0; })}, ""},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(message_of(Graphic::validate_all(c.list, d)), c.message) << c.what;
}

TEST(Graphic, CopiesShareGifData) {
    const Graphic a = gif(1 << 20);
    const Graphic b = a;
    EXPECT_TRUE(b.kind.as_gif()->data.shares_with(a.kind.as_gif()->data));
    EXPECT_EQ(a, b);
    EXPECT_EQ(gif(1 << 20), a);  // equal data in another buffer
    EXPECT_NE(gif(1 << 19), a);
    EXPECT_NE(box(GraphicKind::Blur{5}), box(GraphicKind::Blur{6}));
    EXPECT_NE(text("a"), text("b"));
    Graphic n = a;
    n.a.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(n, n);
}

}  // namespace
}  // namespace orvo::core
