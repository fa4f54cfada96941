#include "orvo_capture/stitch.hpp"

#include "destination.hpp"
#include "movie_files.hpp"
#include "orvo_capture/join.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/mixer.hpp"
#include "orvo_encode/render_project.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/wav_writer.hpp"
#include "texts.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture::stitch {
namespace {

namespace fs = std::filesystem;
using core::timeline::Project;

constexpr std::uint32_t kMixRate = 48'000;
// One unit of the joining grid in ticks.
constexpr std::int64_t kTicksPerUnit = Tick::TICKS_PER_SECOND / camera::kJoinUnitsPerSecond;
// How far the joined movie may be from the inputs' sum: 1.03 frames at 30 fps (103/3000 s).
constexpr Tick kTimingTolerance{Tick::TICKS_PER_SECOND / 3000 * 103};

// The line above a failure of an input's sound.
constexpr std::string_view kMixingContext = "mixing the sound of project";

std::unexpected<Error> fail(Fault fault) { return std::unexpected(Error(fault)); }
std::unexpected<Error> fail_core(core::Error e) { return std::unexpected(Error(std::move(e))); }
std::unexpected<Error> fail_encode(const encode::Error& e) { return std::unexpected(encode_failure(e)); }

// An input that does not load, named by the path it was given as: the load's own text (which
// carries the system's or the JSON reader's words) is the one cause.
std::unexpected<Error> unloadable(const core::Error& e, const fs::path& folder) {
    core::AppError named = core::project_error(e, folder);
    Error out(Error::System{std::move(named.message)});
    out.causes = std::move(named.causes);
    out.passed_on = named.system;
    return std::unexpected(std::move(out));
}

// The mix frame of a time: t at 48 kHz, halves rounded up.
std::int64_t mix_frame(Tick t) { return t.to_rational_round(1, kMixRate); }

// Whether any of the input's sound can be heard in its edit.
bool audible(const Project& p) {
    for (const core::AudioTrack& t : p.manifest.audio)
        if (!t.muted && t.gain > 0) return true;
    return p.sounds->audible(p.manifest.sound_effects);
}

// What the inputs leave for the joined project.
struct Collected {
    std::vector<core::Scene> scenes;
    std::vector<camera::JoinSlice> slices;
    std::vector<core::Caption> captions;
    std::vector<core::GuideStep> steps;
    struct CaptionLook {
        core::CaptionPosition position;
        core::CaptionTypography typography;
        core::CaptionStyle style = core::CaptionStyle::classic;
    };
    std::optional<CaptionLook> look;
    bool audible = false;
    Tick pos{0};
};

// Loads, mixes and renders input n; afterwards pos is at its end.
std::expected<void, Error> add_input(const fs::path& folder, std::size_t n, const fs::path& work,
                                     encode::audio::WavWriter& mix, Collected& c) {
    auto loaded = Project::load_with_screen(folder.c_str());
    if (!loaded) return unloadable(loaded.error(), folder);
    Project& p = loaded->project;
    const core::Manifest& m = p.manifest;

    const std::int64_t units = m.edited_duration().to_units_floor(camera::kJoinUnitsPerSecond);
    if (units < 1) return std::unexpected(Error(Fault::EmptyInputClip).about(folder.string()));
    // The input's length on the joining grid; the sum saturates like every tick sum.
    const Tick pos = c.pos;
    Tick length{0};
    if (__builtin_mul_overflow(units, kTicksPerUnit, &length.value)) length = Tick::max_value();
    const Tick stop = pos + length;

    core::Scene scene;
    scene.bounds = scene.range = core::Trim{pos, stop};
    c.scenes.push_back(scene);

    if (!m.hide_captions) {
        if (!m.captions.empty() && !c.look)
            c.look = Collected::CaptionLook{m.caption_position, m.caption_typography, m.caption_style};
        m.visit_edited_cues([&](const core::Caption& piece) {
            if (auto cut = piece.clipped(Tick{0}, stop - pos, pos)) c.captions.push_back(std::move(*cut));
        });
    }
    for (const core::GuideEntry& entry : m.guide_order()) {
        if (pos + entry.output < stop) {
            core::GuideStep step = m.steps[entry.index];
            step.at = pos + entry.output;
            c.steps.push_back(std::move(step));
        }
    }
    c.audible = c.audible || audible(p);

    {
        auto mixer = encode::audio::Mixer::open(p);
        if (!mixer) return fail_encode(std::move(mixer.error()).on_path(kMixingContext, folder));
        if (auto written = mixer->write_pcm(mix_frame(stop) - mix_frame(pos), mix); !written)
            return fail_encode(written.error());
    }

    // The render shows the pictures only: captions, sound and sound effects stay out of it.
    if (auto ok = p.set_captions({}, true); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.set_audio({}); !ok) return fail_core(std::move(ok.error()));
    p.manifest.sound_effects = core::SoundEffects{};
    p.rebuild_sounds();

    const fs::path part = work / ("part-" + std::to_string(n) + ".mp4");
    const encode::ExportOptions options{.long_edge = std::nullopt, .fps = 30, .qp = std::nullopt};
    const encode::Progress ignore = [](float) -> std::expected<void, encode::Error> { return {}; };
    auto project = std::make_shared<const Project>(std::move(p));
    auto rendered = encode::render_project(std::move(project), std::move(loaded->screen), part, options, ignore);
    if (!rendered) return fail_encode(std::move(rendered.error()).in_project(folder));

    c.slices.push_back(camera::JoinSlice{.length = units, .path = part.string(), .start = 0});
    c.pos = stop;
    return {};
}

// The joined project's edit, captions and guide steps, saved into its folder.
std::expected<void, Error> finish_project(const fs::path& joined, Collected& c) {
    auto loaded = Project::load(joined.c_str());
    if (!loaded) return fail_core(std::move(loaded.error()));
    Project& p = *loaded;
    core::Style style = p.manifest.style;
    style.screen_percent = 100;
    style.corner_radius_px = 0;
    if (auto ok = p.set_style(style); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.set_timeline(std::nullopt, {}, {}, c.scenes); !ok) return fail_core(std::move(ok.error()));
    const Collected::CaptionLook look = c.look.value_or(Collected::CaptionLook{});
    p.manifest.caption_style = look.style;
    if (auto ok = p.set_caption_position(look.position); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.set_caption_typography(look.typography); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.set_captions(std::move(c.captions), false); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.set_steps(std::move(c.steps)); !ok) return fail_core(std::move(ok.error()));
    if (auto ok = p.save_manifest(joined.c_str()); !ok) return fail_core(std::move(ok.error()));
    return {};
}

}  // namespace

std::expected<void, Error> stitch(std::span<const fs::path> projects, const fs::path& destination) {
    if (projects.size() < kMinProjects || projects.size() > kMaxProjects) return fail(Fault::StitchCount);
    if (destination.empty()) return fail(Fault::EmptyPath);
    if (destination.extension() != ".orvoplenk") return fail(Fault::StitchDestination);
    auto target = new_project_destination(destination, Fault::StitchDestination, Fault::MissingDestinationFolder);
    if (!target) return std::unexpected(std::move(target.error()));

    auto work = encode::ScratchFolder::create(target->parent_path(), "stitch", target->filename().string());
    if (!work) return fail_encode(work.error());
    const fs::path joined = *work / "joined.orvoplenk";
    if (::mkdir(joined.c_str(), 0777) != 0) return std::unexpected(io_error(errno));

    const fs::path mix_path = joined / "mix.wav";
    core::UniqueFd mix_fd(::open(mix_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!mix_fd.valid()) return std::unexpected(io_error(errno));
    auto mix = encode::audio::WavWriter::create(mix_fd.get(), kMixRate, 2);
    if (!mix) return fail_encode(mix.error());

    Collected c;
    for (std::size_t n = 0; n < projects.size(); ++n)
        if (auto added = add_input(projects[n], n, work->path(), *mix, c); !added) return added;

    if (auto done = mix->finish(); !done) return fail_encode(done.error());
    if (::close(mix_fd.release()) != 0) return std::unexpected(io_error(errno));

    const fs::path screen = joined / "screen.mp4";
    if (auto ok = camera::join_video(screen, c.slices); !ok) return ok;
    auto d = movie_duration(screen);
    if (!d) return std::unexpected(std::move(d.error()));
    core::Scene& last = c.scenes.back();
    const Tick gap = *d > c.pos ? *d - c.pos : c.pos - *d;
    if (!(last.range.start < *d) || gap > kTimingTolerance) return fail(Fault::JoinedTiming);
    last.bounds.end = last.range.end = *d;

    std::vector<core::Caption> captions;
    for (const core::Caption& caption : c.captions)
        if (auto cut = caption.clipped(Tick{0}, *d, Tick{0})) captions.push_back(std::move(*cut));
    c.captions = std::move(captions);
    std::erase_if(c.steps, [&](const core::GuideStep& s) { return s.at >= *d; });

    std::vector<core::AudioTrack> audio;
    if (c.audible) {
        core::AudioTrack track;
        track.asset = "mix.wav";
        track.name = texts::video_audio.get();
        track.at = Tick{0};
        track.offset = Tick{0};
        track.length = d->min(c.pos);
        track.source_length = c.pos;
        track.gain = 1.0;
        audio.push_back(std::move(track));
    } else {
        if (::unlink(mix_path.c_str()) != 0) return std::unexpected(io_error(errno));
    }

    if (auto saved = save_project(joined, whole_movie(*d, std::move(audio)), whole_movie_options()); !saved)
        return saved;
    if (auto finished = finish_project(joined, c); !finished) return finished;
    return publish_bundle(joined, *target);
}

}  // namespace orvo::capture::stitch
