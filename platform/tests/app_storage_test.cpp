#include "orvo_platform/app_storage.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::platform {
namespace {

using test_support::ScopedEnv;

TEST(AppStorage, FolderFollowsXdgDataHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/OrvoPlenk"},
        {nullptr, "/home/u", "/home/u/.local/share/OrvoPlenk"},
        {"", "/home/u", "/home/u/.local/share/OrvoPlenk"},
        {"relative/data", "/home/u", "/home/u/.local/share/OrvoPlenk"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
        const auto folder = storage_folder("OrvoPlenk");
        ASSERT_EQ(folder.has_value(), c.expected.has_value());
        if (folder) {
            EXPECT_EQ(folder->string(), *c.expected);
        }
    }
}

TEST(AppStorage, StringStoreRoundTripsAndRefusesOtherObjects) {
    test_support::TempDir dir;
    const auto file = dir.path() / "sub" / "app.json";
    auto missing = read_string_store(file);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->empty());
    const std::map<std::string, std::string> values = {{"workspace", R"({"a":"\"q\""})"}, {"orvoplenk.language", "en"}};
    ASSERT_TRUE(write_string_store(file, values).has_value());
    // Python's reader is the oracle of the file's form.
    const auto checked = test_support::run({"/usr/bin/python3", "-c",
                                            "import json,sys; d=json.load(open(sys.argv[1])); print(d['orvoplenk.language'], d['workspace'])",
                                            file.string()});
    EXPECT_EQ(checked.out, "en {\"a\":\"\\\"q\\\"\"}\n");
    EXPECT_EQ(read_string_store(file), values);

    for (const char* bad : {R"({"a":1})", R"(["a"])", R"({"a":"x","a":"y"})", "{"}) {
        SCOPED_TRACE(bad);
        dir.write("sub/app.json", bad);
        EXPECT_FALSE(read_string_store(file).has_value());
    }
}

TEST(AppStorage, UserDefaultsKeepIntegersBooleansAndFileUrls) {
    test_support::TempDir dir;
    auto defaults = UserDefaults::in_folder(dir.path());
    ASSERT_TRUE(defaults.load().has_value());
    defaults.set("orvoplenk.permissions.guide.v1.dismissed", true);
    defaults.set("count", std::int64_t{-42});
    defaults.set("folder", *file_url("/home/u/My Projects/100%"));
    ASSERT_TRUE(defaults.save().has_value());
    auto again = UserDefaults::in_folder(dir.path());
    ASSERT_TRUE(again.load().has_value());
    EXPECT_EQ(again.get("orvoplenk.permissions.guide.v1.dismissed"), DefaultValue(true));
    EXPECT_EQ(again.get("count"), DefaultValue(std::int64_t{-42}));
    EXPECT_EQ(again.get("folder"), DefaultValue(FileUrl{"file:///home/u/My%20Projects/100%25"}));
    EXPECT_FALSE(again.get("other").has_value());
    EXPECT_FALSE(file_url("relative/x").has_value());
}


// A writer killed with SIGKILL at any moment leaves the old store or the new
// one: the file always parses (Python's reader is the judge) and holds one
// of the stores the writer wrote whole.
TEST(AppStorage, StoreKilledWhileWritingStaysReadable) {
    test_support::TempDir dir;
    const auto file = dir.path() / "app.json";
    ASSERT_TRUE(write_string_store(file, {{"round", "start"}}).has_value());
    std::mt19937 random(54);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Stores of changing sizes, so a torn write would show as broken JSON.
            for (std::size_t n = 0;; ++n) {
                std::map<std::string, std::string> values = {{"round", std::to_string(round)}};
                values["workspace"] = std::string(1 + n % 50000, static_cast<char>('a' + n % 26));
                if (!write_string_store(file, values)) ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 20000)(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
        const auto checked = test_support::run({"/usr/bin/python3", "-m", "json.tool", file.string()}, test_support::Stderr::capture);
        ASSERT_TRUE(checked.ok()) << checked.err;
        const auto store = read_string_store(file);
        ASSERT_TRUE(store.has_value()) << store.error();
        ASSERT_TRUE(store->contains("round"));
        if (store->at("round") != "start") {
            const std::string& text = store->at("workspace");
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace orvo::platform
