// The most end-to-end run there is so far: opens the bundled sample project,
// validates it, maps its edit, writes its chapters and captions, reads its
// telemetry, and saves it back through the locked, checked save into a copy.
#include "orvo_core/bundle.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_time/tick.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "orvo-demo-basics: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvo::core;
    if (argc != 3) return fail("usage: orvo-demo-basics BUNDLE WORK_DIR");
    const std::filesystem::path bundle = argv[1], work = argv[2];

    auto folder = DirHandle::open(bundle.c_str());
    if (!folder) return fail(io_error("project directory", folder.error()).to_string());
    auto text = read_text(*folder, kProjectFile, kProjectJsonLimit);
    if (!text) return fail(text.error().to_string());
    auto manifest = Manifest::parse(*text);
    if (!manifest) return fail(manifest.error().to_string());
    const Manifest& m = *manifest;
    fmt::print("Opened {} ({} of project.json, sha256 {})\n", bundle.string(),
               orvo::Language(orvo::Language::English).file_size(text->size()), to_hex(sha256(*text)));
    fmt::print("Recording {:.3f} s, edited {:.3f} s, {} scenes\n", m.duration.to_seconds(),
               m.edited_duration().to_seconds(), m.scenes.size());
    auto spans = m.scenes_in(m.edit().window().start, m.edit().window().end);
    while (auto s = spans.next()) {
        fmt::print("  kept {:.3f}-{:.3f} s -> output {:.3f} s\n", s->range.start.to_seconds(), s->range.end.to_seconds(),
                   m.output_time(s->range.start).to_seconds());
    }
    for (double t : {8.6, 8.9, 4.8}) {
        auto blend = m.scene_blend(orvo::Tick::from_seconds(t));
        if (auto* d = std::get_if<SceneBlend::Dissolve>(&blend.value)) {
            fmt::print("  at {:.1f} s: dissolve {:.3f} with the frame at {:.3f} s\n", t, d->amount, d->peer.to_seconds());
        } else {
            fmt::print("  at {:.1f} s: no blend\n", t);
        }
    }

    auto events = read_telemetry(*read_text(*folder, m.telemetry, kTelemetryLimit));
    if (!events) return fail(events.error().to_string());
    std::size_t clicks = 0;
    for (const Event& e : *events) clicks += e.kind == EventKind::click;
    fmt::print("Telemetry: {} events, {} clicks\n", events->size(), clicks);

    auto chapters = m.guide_chapters("Step");
    if (!chapters) return fail(chapters.error().to_string());
    fmt::print("\nChapters (WebVTT):\n{}", *chapters);
    fmt::print("Captions (SubRip):\n{}", m.subtitles_srt());

    // Save into a copy of the bundle, with the revision of the text we read.
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    std::filesystem::create_directories(work, ec);
    const auto copy = work / bundle.filename();
    std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive, ec);
    if (ec) return fail("copying the sample: " + ec.message());
    std::optional<Sha256Digest> revision = sha256(*text);
    auto writer = ManifestWriter::lock(copy.c_str());
    if (!writer) return fail(writer.error().to_string());
    if (auto saved = writer->save_checked([&] { return project_json_text(m); }, revision, revision); !saved) {
        return fail(saved.error().to_string());
    }
    fmt::print("Saved {} (revision {})\n", (copy / "project.json").string(), to_hex(*revision));
    return 0;
}
