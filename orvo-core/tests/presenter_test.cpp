#include "orvo_core/presenter.hpp"

#include "record_cases.hpp"

namespace orvo::core {
namespace {

using testing::check_cases;
using testing::check_round_trip;

std::vector<Trim> spans(std::initializer_list<std::pair<std::int64_t, std::int64_t>> list) {
    std::vector<Trim> out;
    for (auto [a, b] : list) out.push_back(Trim{Tick{a}, Tick{b}});
    return out;
}

TEST(PresenterCues, JsonForms) {
    check_cases<PresenterCues>({
        {R"({})", R"({})"},
        {R"({"speech":null})", R"({})"},
        {R"({"speech":[]})", R"({"speech":[]})"},
        {R"({"marks":[3,1],"motion":[[0,5]],"speech":[{"start":1,"end":2}]})",
         R"({"speech":[{"start":1,"end":2}],"motion":[{"start":0,"end":5}],"marks":[3,1]})"},
        // take_speech: any keys, written in byte order; a repeated key keeps its last value.
        {R"({"take_speech":{"b/microphone.wav":[[0,1]],"a/microphone.wav":[],"b/microphone.wav":[[2,3]]}})",
         R"({"take_speech":{"a/microphone.wav":[],"b/microphone.wav":[{"start":2,"end":3}]}})"},
        {R"({"take_speech":{"\u00e9":[],"z":[]}})", R"({"take_speech":{"z":[],"é":[]}})"},
        {R"({"take_speech":{}, "motion":[], "marks":[]})", R"({})"},
        {R"({"motion":null})", "invalid type: null, expected a sequence at line 1 column 11"},
        {R"({"take_speech":[]})", "invalid type: sequence, expected a map at line 1 column 16"},
        {R"({"marks":[1.5]})", "invalid type: floating point `1.5`, expected i64 at line 1 column 11"},
        {R"({"marks":[],"marks":[]})", "duplicate field `marks` at line 1 column 13"},
        {R"({"mark":[]})",
         "unknown field `mark`, expected one of `speech`, `take_speech`, `motion`, `marks` at line 1 column 2"},
        {R"([null,{},[],[7]])", R"({"marks":[7]})"},
    });
    check_round_trip<PresenterCues>(
        R"({"speech":[{"start":0,"end":9}],"take_speech":{"t/microphone.wav":[{"start":1,"end":2}]},)"
        R"("motion":[{"start":4,"end":5}],"marks":[0,8]})");
}

TEST(PresenterCues, CopiesShareTheLists) {
    PresenterCues a;
    a.motion = spans({{0, 5}});
    a.speech = Shared<std::vector<Trim>>(spans({}));
    PresenterCues b = a;
    EXPECT_TRUE(b.motion.shares_with(a.motion));
    EXPECT_TRUE(b.speech->shares_with(*a.speech));
    EXPECT_EQ(a, b);
    PresenterCues none;
    EXPECT_NE(a, none);
    none.speech = Shared<std::vector<Trim>>();  // present and empty differs from absent
    EXPECT_NE(none, PresenterCues{});
}

TEST(PresenterCues, Validate) {
    const Tick d{100};
    const std::string_view intervals = "invalid presenter activity intervals";
    const std::string_view marks = "invalid presenter shortcut times";
    auto cues = [](std::vector<Trim> motion, std::vector<std::int64_t> mark_list = {},
                   std::optional<std::vector<Trim>> speech = std::nullopt,
                   std::map<std::string, std::vector<Trim>> takes = {}) {
        PresenterCues c;
        c.motion = std::move(motion);
        std::vector<Tick> ticks;
        for (auto m : mark_list) ticks.push_back(Tick{m});
        c.marks = std::move(ticks);
        if (speech) c.speech = Shared<std::vector<Trim>>(std::move(*speech));
        c.take_speech = std::move(takes);
        return c;
    };
    struct RuleCase {
        const char* what;
        PresenterCues c;
        std::string_view message;
    };
    const RuleCase cases[] = {
        {"default", PresenterCues{}, ""},
        {"touching motion", cues(spans({{0, 5}, {5, 8}})), ""},
        {"overlapping motion", cues(spans({{0, 5}, {4, 8}})), intervals},
        {"motion ending at duration", cues(spans({{90, 100}})), ""},
        {"motion ending after duration", cues(spans({{90, 101}})), intervals},
        {"empty motion interval", cues(spans({{5, 5}})), intervals},
        {"negative motion start", cues(spans({{-1, 5}})), intervals},
        {"speech far beyond duration", cues({}, {}, spans({{0, 5}, {500, 1'000'000}})), ""},
        {"speech with negative start", cues({}, {}, spans({{-1, 5}})), intervals},
        {"speech out of order", cues({}, {}, spans({{10, 20}, {0, 5}})), intervals},
        {"take speech beyond duration", cues({}, {}, std::nullopt, {{"a", spans({{0, 500}})}}), ""},
        {"bad take speech", cues({}, {}, std::nullopt, {{"a", spans({{0, 5}})}, {"b", spans({{3, 2}})}}),
         intervals},
        {"marks 0 and duration", cues({}, {0, 100}), ""},
        {"mark beyond duration", cues({}, {101}), marks},
        {"negative mark", cues({}, {-1}), marks},
        {"repeated marks", cues({}, {5, 5}), marks},
        {"marks out of order", cues({}, {6, 5}), marks},
        {"both broken: intervals first", cues(spans({{0, 5}, {4, 8}}), {6, 5}), intervals},
    };
    for (const auto& c : cases) {
        auto r = c.c.validate(d);
        if (c.message.empty()) {
            EXPECT_TRUE(r) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().invalid_message(), c.message) << c.what;
        }
    }
}

TEST(PresenterMode, JsonForms) {
    check_cases<PresenterMode>({
        {R"("off")", R"("off")"},
        {R"("auto")", R"("auto")"},
        {R"({"shortcut":null})", R"("shortcut")"},
        {R"("Shortcut")", "unknown variant `Shortcut`, expected one of `off`, `auto`, `shortcut` at line 1 column 1"},
    });
    EXPECT_EQ(PresenterMode{}, PresenterMode::off);
}

}  // namespace
}  // namespace orvo::core
