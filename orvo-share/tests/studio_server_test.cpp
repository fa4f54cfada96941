// The browser studio file server through curl and headless chromium, and the local network
// address against the source address that ip(8) gives for the same route.

#include "orvo_share/review_server.hpp"
#include "review_fixture.hpp"

#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;

// A WebAssembly module whose one function "answer" gives 21.
constexpr std::array<unsigned char, 39> kModule{
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,                    // magic, version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f,                          // type: () -> i32
    0x03, 0x02, 0x01, 0x00,                                            // function 0 of that type
    0x07, 0x0a, 0x01, 0x06, 'a', 'n', 's', 'w', 'e', 'r', 0x00, 0x00,  // export "answer"
    0x0a, 0x06, 0x01, 0x04, 0x00, 0x41, 0x15, 0x0b,                    // i32.const 21
};

// A studio folder: a page whose module script imports the glue, which loads the module
// through instantiateStreaming and doubles its answer with a generated snippet.
struct Studio {
    TempDir dir;
    std::filesystem::path folder = dir / "WebStudio";
    Studio() {
        std::filesystem::create_directories(folder / "pkg/snippets/a-1");
        write("index.html",
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>studio</title><link rel=\"icon\" href=\"data:,\">"
              "<link rel=\"stylesheet\" href=\"dialogs.css\"></head>"
              "<body><p id=\"out\">waiting</p><script type=\"module\" src=\"editor.js\"></script></body></html>");
        write("record.html", "<!doctype html><title>record</title>");
        write("editor.js",
              "import { start } from './pkg/orvo_ui.js';\n"
              "start().then((v) => { document.getElementById('out').textContent = String(v); },\n"
              "             (e) => { document.getElementById('out').textContent = 'failed: ' + e; });\n");
        write("pkg/orvo_ui.js",
              "import { twice } from './snippets/a-1/inline0.js';\n"
              "export async function start() {\n"
              "  const { instance } = await WebAssembly.instantiateStreaming(fetch(new URL('orvo_ui_bg.wasm', import.meta.url)));\n"
              "  return twice(instance.exports.answer());\n"
              "}\n");
        write("pkg/snippets/a-1/inline0.js", "export function twice(n) { return 2 * n; }\n");
        write("pkg/orvo_ui_bg.wasm", std::string(kModule.begin(), kModule.end()));
        write("dialogs.css", "#out { color: rgb(1, 2, 3); }\n");
        write("session.json", "{}");
        write("orvoplenk.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        write("OrvoPlenk.png", "png");
        write("record.mjs", "export {};\n");
        write("secret.txt", "not listed");
        dir.write("outside.js", "outside");
        std::filesystem::create_symlink(dir / "outside.js", folder / "audio.mjs");
    }
    void write(const std::string& name, const std::string& bytes) const { write_file((folder / name).string(), bytes); }
};

Headers studio_headers(std::string type, std::size_t length) {
    return {{"Content-Type", std::move(type)}, {"Referrer-Policy", "no-referrer"}, {"Content-Length", std::to_string(length)}};
}

TEST(StudioServer, ServesOnlyTheListedFilesWithTheirTypes) {
    Studio s;
    auto session = Session::browser_studio_at(s.folder, 0);
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string link = session->link();
    ASSERT_TRUE(link.starts_with("http://127.0.0.1:" + std::to_string(session->address().port()) + "/r/")) << link;
    const std::string origin = link.substr(0, link.find("/r/"));
    const std::string base = link.substr(origin.size());
    ASSERT_EQ(base.size(), 3 + 32 + 1);

    struct Served {
        std::string path, file, type;
    };
    const std::vector<Served> served{
        {"", "index.html", "text/html; charset=utf-8"},
        {"index.html", "index.html", "text/html; charset=utf-8"},
        {"record.html?lang=en", "record.html", "text/html; charset=utf-8"},
        {"editor.js", "editor.js", "text/javascript"},
        {"record.mjs", "record.mjs", "text/javascript"},
        {"pkg/orvo_ui.js", "pkg/orvo_ui.js", "text/javascript"},
        {"pkg/snippets/a-1/inline0.js", "pkg/snippets/a-1/inline0.js", "text/javascript"},
        {"dialogs.css", "dialogs.css", "text/css; charset=utf-8"},
        {"session.json", "session.json", "application/json"},
        {"orvoplenk.svg", "orvoplenk.svg", "image/svg+xml"},
        {"OrvoPlenk.png", "OrvoPlenk.png", "image/png"},
        {"pkg/orvo_ui_bg.wasm", "pkg/orvo_ui_bg.wasm", "application/wasm"},
    };
    for (const auto& c : served) {
        SCOPED_TRACE(c.path);
        const std::string bytes = read_file((s.folder / c.file).string());
        const auto a = curl(link + c.path);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.headers, studio_headers(c.type, bytes.size()));
        EXPECT_EQ(a.body, bytes);
    }
    const auto head = curl(link + "editor.js", {"-I"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers, studio_headers("text/javascript", read_file((s.folder / "editor.js").string()).size()));
    EXPECT_EQ(head.body, "");

    struct Refused {
        std::string path;
        std::vector<std::string> extra;
    };
    const std::vector<Refused> refused{
        {"pkg/snippets/../x.js", {"--path-as-is"}},
        {"pkg/snippets/a-1/../a-1/inline0.js", {"--path-as-is"}},
        {"pkg/snippets//x.js", {"--path-as-is"}},
        {"pkg/snippets/./a-1/inline0.js", {"--path-as-is"}},
        {"pkg/snippets/a%201/inline0.js", {}},
        {"pkg/snippets/a-1/inline0.mjs", {}},
        {"pkg/snippets/inline0.js.map", {}},
        {"./index.html", {"--path-as-is"}},
        {"%2e%2e/outside.js", {"--path-as-is"}},
        {"secret.txt", {}},
        {"audio.mjs", {}},          // a link out of the folder
        {"waveform-worker.mjs", {}},  // listed, not there
        {"index.html", {"-X", "POST", "-d", "x"}},
        {"editor.js", {"-X", "PUT", "-d", "x"}},
        {"index.html", {"-H", "Host: localhost:" + std::to_string(session->address().port())}},
        {"index.html", {"-H", "Host:"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path + " " + orvo::test_support::command_line(c.extra));
        const auto a = curl(link + c.path, c.extra);
        EXPECT_EQ(a.status, 404);
        auto expected = plain("text/plain", 0);
        if (std::find(c.extra.begin(), c.extra.end(), "-d") != c.extra.end()) expected.push_back({"Connection", "close"});
        EXPECT_EQ(a.headers, expected);
    }
    EXPECT_EQ(curl(origin + base.substr(0, base.size() - 1)).status, 404);
    EXPECT_EQ(curl(origin + "/r/" + std::string(32, '0') + "/index.html").status, 404);
    EXPECT_EQ(curl(origin + "/index.html").status, 404);
}

TEST(StudioServer, ChromiumRunsTheModuleScriptAndStreamsTheModule) {
    Studio s;
    auto session = Session::browser_studio_at(s.folder, 0);
    ASSERT_TRUE(session) << session.error().to_string();
    const auto facts = orvo::test_support::run_node_script(std::string(ORVO_SHARE_NODE_DIR) + "/studio_check.js",
                                                           {orvo::test_support::kChromium, session->link()});
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ((*facts)["result"], "42");
    EXPECT_EQ((*facts)["colour"], "rgb(1, 2, 3)");
    EXPECT_EQ((*facts)["errors"], json::array());
    const json expected = json::parse(R"([
        ["index.html", 200, "text/html; charset=utf-8"],
        ["dialogs.css", 200, "text/css; charset=utf-8"],
        ["editor.js", 200, "text/javascript"],
        ["pkg/orvo_ui.js", 200, "text/javascript"],
        ["pkg/snippets/a-1/inline0.js", 200, "text/javascript"],
        ["pkg/orvo_ui_bg.wasm", 200, "application/wasm"]])");
    json answers = (*facts)["answers"];
    for (auto& a : answers) a[0] = a[0].get<std::string>().substr(session->link().size());
    answers[0][0] = answers[0][0] == "" ? "index.html" : answers[0][0];
    std::sort(answers.begin() + 1, answers.end());
    json sorted = expected;
    std::sort(sorted.begin() + 1, sorted.end());
    EXPECT_EQ(answers, sorted);
}

TEST(StudioServer, StartErrors) {
    Studio missing;
    std::filesystem::remove(missing.folder / "pkg/orvo_ui_bg.wasm");
    Studio folder_module;
    std::filesystem::remove(folder_module.folder / "pkg/orvo_ui_bg.wasm");
    std::filesystem::create_directory(folder_module.folder / "pkg/orvo_ui_bg.wasm");
    Studio linked_out;
    linked_out.dir.write("module.wasm", "x");
    std::filesystem::remove(linked_out.folder / "pkg/orvo_ui_bg.wasm");
    std::filesystem::create_symlink(linked_out.dir / "module.wasm", linked_out.folder / "pkg/orvo_ui_bg.wasm");
    Studio good;
    auto running = Session::browser_studio_at(good.folder, 0);
    ASSERT_TRUE(running) << running.error().to_string();

    const auto error = [](const std::filesystem::path& folder, std::uint16_t port) {
        auto s = Session::browser_studio_at(folder, port);
        return s ? "started" : s.error().to_string();
    };
    struct Case {
        std::string name;
        std::function<std::string()> start;
        std::string message;
    };
    const std::vector<Case> cases{
        {"no folder", [&] { return error(good.dir / "none", 0); }, "No such file or directory"},
        {"no module", [&] { return error(missing.folder, 0); }, "No such file or directory"},
        {"module linked out of the folder", [&] { return error(linked_out.folder, 0); }, "Invalid cross-device link"},
        {"a folder for the module", [&] { return error(folder_module.folder, 0); }, "Missing packaged web editor"},
        {"port in use", [&] { return error(good.folder, running->address().port()); }, "Address already in use"},
        {"port 0", [&] { return error(good.folder, 0); }, "started"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.start(), c.message) << c.name;

    set_entropy_source([](std::span<std::uint8_t>) { return false; });
    EXPECT_EQ(error(good.folder, 0), "Cannot create review link");
    set_entropy_source({});
}

TEST(LanIp, IsTheSourceAddressOfTheRouteAndServesOnlyTheBasePath) {
    const auto route = orvo::test_support::run({"ip", "-o", "route", "get", "192.0.2.1"}, Stderr::capture);
    const auto found = lan_ip();
    if (route.status != 0) {
        // No route to the documentation block: lan_ip fails as well.
        ASSERT_FALSE(found) << found->ip() << " while ip(8) says: " << route.err;
        std::printf("no route: %s\n", found.error().to_string().c_str());
        return;
    }
    const auto at = route.out.find(" src ");
    ASSERT_NE(at, std::string::npos) << route.out;
    const std::string source = route.out.substr(at + 5, route.out.find(' ', at + 5) - at - 5);
    const auto source_address = http::Address::parse(source, 0);
    ASSERT_TRUE(source_address) << source;
    if (source_address->loopback()) {
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().to_string(), "No local network address");
        return;
    }
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->ip(), source);

    Review r(review(false));
    auto session = Session::start(r.folder, http::Address::parse(found->ip(), 0).value());
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string link = session->link();
    const std::string origin = "http://" + source + ":" + std::to_string(session->address().port());
    ASSERT_TRUE(link.starts_with(origin + "/r/")) << link;
    EXPECT_EQ(curl(link).status, 200);
    EXPECT_EQ(curl(link + "video.mp4").status, 200);
    for (const std::string& other : {origin + "/", origin + "/index.html", origin + "/video.mp4", link.substr(0, link.size() - 1),
                                     origin + "/r/" + std::string(32, 'f') + "/"}) {
        EXPECT_EQ(curl(other).status, 404) << other;
    }
    // The Host must name the address the session is bound to.
    EXPECT_EQ(curl(link, {"-H", "Host: 127.0.0.1:" + std::to_string(session->address().port())}).status, 404);
    // Nothing listens on the loopback address at that port.
    EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(session->address().port()) + link.substr(origin.size())).status, 0);
}

// The check above once more in a network namespace of its own, where not even the loopback
// interface is up: ip(8) finds no route and lan_ip fails with the system's error.
TEST(LanIp, FailsWhereThereIsNoRoute) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = orvo::test_support::run(
        {"unshare", "-rn", self, "--gtest_filter=LanIp.IsTheSourceAddressOfTheRouteAndServesOnlyTheBasePath"},
        Stderr::join);
    if (r.out.find("unshare failed") != std::string::npos || r.out.find("unshare: ") == 0) {
        GTEST_SKIP() << "no network namespace can be made here: " << r.out;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no route: Network is unreachable"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orvo::share
