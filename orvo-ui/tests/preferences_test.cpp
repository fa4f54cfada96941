#include "orvo_ui/preferences.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

struct DecodeCase {
    const char* name;
    const char* text;
    bool readable;
    Preferences expected;  // when readable
};

Preferences with(auto change) {
    Preferences p;
    change(p);
    return p;
}

TEST(WorkspacePreferences, DecodeTable) {
    const DecodeCase cases[] = {
        {"empty record: all defaults", "{}", true, {}},
        {"every key", R"({"appearance":"Dark","whisper_model":"/m/ggml.bin","speech_language":"Ukrainian","keep_mini_panel":true,"recent":["/a.orvoplenk","/b"]})",
         true, with([](Preferences& p) {
             p.appearance = tk::ThemePreference::Dark;
             p.whisper_model = "/m/ggml.bin";
             p.speech_language = SpeechLanguage::Ukrainian;
             p.keep_mini_panel = true;
             p.recent = {"/a.orvoplenk", "/b"};
         })},
        {"missing recent keeps the rest", R"({"appearance":"Light","keep_mini_panel":true})", true,
         with([](Preferences& p) {
             p.appearance = tk::ThemePreference::Light;
             p.keep_mini_panel = true;
         })},
        {"unknown key skipped with its value", R"({"zoom":{"deep":[1,2]},"speech_language":"English"})", true,
         with([](Preferences& p) { p.speech_language = SpeechLanguage::English; })},
        {"null model is none", R"({"whisper_model":null})", true, {}},
        {"unknown appearance fails the whole record", R"({"recent":["/x"],"appearance":"Dusk"})", false, {}},
        {"lower-case identifier", R"({"appearance":"dark"})", false, {}},
        {"unknown speech language", R"({"speech_language":"German"})", false, {}},
        {"non-boolean flag", R"({"keep_mini_panel":1})", false, {}},
        {"recent not a list", R"({"recent":"/x"})", false, {}},
        {"recent with a number", R"({"recent":["/x",3]})", false, {}},
        {"model not a string", R"({"whisper_model":7})", false, {}},
        {"key given twice", R"({"keep_mini_panel":true,"keep_mini_panel":false})", false, {}},
        {"text after the record", R"({} {})", false, {}},
        {"not an object", R"(["Dark"])", false, {}},
        {"not JSON", "appearance: Dark", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = decode_preferences(c.text);
        ASSERT_EQ(got.has_value(), c.readable);
        if (c.readable) {
            EXPECT_EQ(*got, c.expected);
        }
    }
}

TEST(WorkspacePreferences, EncodingWritesAllKeysInOrderAndReadsBack) {
    EXPECT_EQ(encode_preferences({}),
              R"({"appearance":"System","whisper_model":null,"speech_language":"Auto","keep_mini_panel":false,"recent":[]})");
    Preferences p;
    p.appearance = tk::ThemePreference::Light;
    p.whisper_model = "/models/\"quoted\" $HOME.bin";
    p.recent = {"/x/Один.orvoplenk"};
    const auto back = decode_preferences(encode_preferences(p));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p);
}

TEST(WorkspacePreferences, RecentKeepsSixDistinctMostRecentFirst) {
    Preferences p;
    for (int i = 1; i <= 7; ++i) p.remember("/p" + std::to_string(i));
    EXPECT_EQ(p.recent, (std::vector<std::string>{"/p7", "/p6", "/p5", "/p4", "/p3", "/p2"}));
    p.remember("/p5");  // the third entry
    EXPECT_EQ(p.recent, (std::vector<std::string>{"/p5", "/p7", "/p6", "/p4", "/p3", "/p2"}));
    p.remember(std::string("/bad\xff"));
    EXPECT_EQ(p.recent.front(), "/p5");
}

TEST(WorkspacePreferences, StoreWithoutRecordOrUnreadableGivesDefaults) {
    tk::Store store;
    EXPECT_EQ(read_preferences(nullptr), Preferences{});
    EXPECT_EQ(read_preferences(&store), Preferences{});
    store.set_string("workspace", R"({"appearance":"Dusk","recent":["/x"]})");
    EXPECT_EQ(read_preferences(&store), Preferences{});
    Preferences p;
    p.keep_mini_panel = true;
    write_preferences(store, p);
    EXPECT_EQ(read_preferences(&store), p);
}

}  // namespace
}  // namespace orvo::ui
