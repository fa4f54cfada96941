// The editor on Xvfb at start with a recording cut short in its recordings folder (made by
// the CLI killed during its take): the offer and its answers.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_core/json.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orvo::ui::shell {
namespace {

using test_support::TempDir;
using testing::Harness;
using testing::said;
using testing::shown;

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";

// A recording whose recorder was killed (SIGKILL during its take into the recordings folder) is
// offered at start with the draft sheet's actions: Restore publishes it beside the recordings
// as a new project named with " (recovered)" and opens it; Delete removes what it left.
TEST(RecoveredTake, ARecordingCutShortIsOfferedAtStartAndRestoredOrDeleted) {
    for (const Editor::OfferAnswer answer : {Editor::OfferAnswer::Restore, Editor::OfferAnswer::Delete}) {
        const bool restore = answer == Editor::OfferAnswer::Restore;
        SCOPED_TRACE(restore ? "restore" : "delete");
        Harness h;
        h.store(kEnglish);
        TempDir recordings;
        h.settings(R"({"capture": {"folder": )" + core::json::write(core::json::Value::string(recordings.path().string())).value() + "}}");
        auto server = test_support::X11Server::start({.window_manager = false, .bare_bindings = true});
        ASSERT_TRUE(server.has_value()) << server.error();
        h.server.emplace(std::move(*server));
        const auto killed = test_support::run_shell(
            R"(DISPLAY="$3" "$1" record --out "$2" 2>"$2.err" & p=$!
i=0; until grep -q "Recording. Press Ctrl+C" "$2.err" || [ $i -gt 300 ]; do i=$((i+1)); sleep 0.05; done
sleep 2.5; { kill -9 $p; wait $p; } 2>/dev/null; sleep 1; rm -f "$2.err")",
            {ORVOPLENK_PROGRAM, (recordings.path() / "Demo.orvoplenk").string(), h.server->display()});
        std::vector<std::filesystem::path> staging;
        for (const auto& entry : std::filesystem::directory_iterator(recordings.path())) staging.push_back(entry.path());
        ASSERT_EQ(staging.size(), 1u) << killed.out;
        ASSERT_EQ(staging[0].filename().string().rfind(".orvoplenk-", 0), 0u) << staging[0];

        h.start({1160, 750});
        Editor& e = *h.editor;
        e.tour.step = 0;
        h.frames(2);
        ASSERT_TRUE(shown(e, "recover-take"));
        EXPECT_TRUE(e.modal_open());
        EXPECT_TRUE(said(e, "Recover the interrupted recording?"));
        EXPECT_TRUE(said(e, staging[0].string()));
        h.click(e.dialog_buttons.at(restore ? "take-offer.restore" : "take-offer.delete").center());
        EXPECT_TRUE(e.interrupted_takes.empty()) << e.status;
        EXPECT_FALSE(std::filesystem::exists(staging[0]));
        const auto recovered = recordings.path() / "Demo (recovered).orvoplenk";
        EXPECT_EQ(std::filesystem::exists(recovered), restore) << e.status;
        if (!restore) {
            EXPECT_FALSE(e.clip.has_value());
            continue;
        }
        ASSERT_TRUE(h.frames_within([&] { return e.clip.has_value(); }, std::chrono::seconds(30))) << e.status;
        ASSERT_TRUE(e.project_folder.has_value());
        EXPECT_EQ(std::filesystem::canonical(*e.project_folder), std::filesystem::canonical(recovered));
        EXPECT_GT(e.clip->project.manifest.duration, Tick::from_units(1, 1));
    }
}

}  // namespace
}  // namespace orvo::ui::shell
