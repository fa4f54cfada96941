// Audio import into an open session with Debian's ffmpeg: a new track at the
// source playhead whose file ffprobe reads as 48 kHz stereo 16-bit PCM,
// replacement that keeps the old track's placement, and failures that leave
// the project and the bundle as they were.

#include "orvo_ui/sound/import.hpp"

#include "clip_fixture.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_encode/audio_import.hpp"

#include <set>

namespace orvo::ui::sound {
namespace {

namespace fs = std::filesystem;
using clip::Clip;
using clip::testing::Bundle;
using clip::testing::voice;
using core::testing::sec;
using orvo::test_support::TempDir;

encode::ProgramSearch debian_ffmpeg() {
    encode::ProgramSearch search;
    search.ffmpeg_paths = {"/usr/bin/ffmpeg"};
    search.path_folders = std::vector<fs::path>{};
    return search;
}

// An MP3 of a 440 Hz tone, mono at 44.1 kHz, made by ffmpeg.
fs::path mp3(const TempDir& dir, const std::string& name, double seconds) {
    const fs::path path = dir / name;
    EXPECT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                                         std::to_string(seconds), "-ac", "1", "-c:a", "libmp3lame", path.string()}));
    return path;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A 20 s session; the audio tracks given, over a 10 s "voice.wav".
Clip session(Bundle& b, std::vector<core::AudioTrack> tracks) {
    b.wav("voice.wav", 10);
    core::Manifest m = core::testing::plain_manifest(20);
    m.audio = std::move(tracks);
    clip::testing::ten_fps_bundle(b, 20, m);
    return b.session();
}

TEST(SoundImport, AddsATrackAtThePlayheadThatFfprobeReadsAsStereoPcm) {
    Bundle b;
    TempDir outside;
    Clip c = session(b, {voice(0, 10)});
    c.seek(sec(12));
    ASSERT_EQ(c.source_playhead, sec(12));
    const auto before = names_in(b.dir.path());
    const auto r = import(c, b.dir.path(), mp3(outside, "Theme tune.mp3", 3), false, 0, debian_ffmpeg());
    ASSERT_TRUE(r.has_value()) << r.error().text();
    const auto& tracks = c.project.manifest.audio;
    ASSERT_EQ(tracks.size(), 2u);
    const core::AudioTrack& t = tracks[1];
    EXPECT_EQ(t.at, sec(12));
    EXPECT_EQ(t.offset, Tick{0});
    EXPECT_EQ(t.name, "Theme tune");
    EXPECT_EQ(t.gain, 1.0f);
    EXPECT_FALSE(t.on_sequence);
    EXPECT_FALSE(t.muted);
    EXPECT_EQ(t.length, t.source_length);
    EXPECT_NEAR(t.length.to_seconds(), 3.0, 0.1);
    EXPECT_EQ(c.selected_audio, std::optional<std::size_t>(1));
    EXPECT_TRUE(c.pending || c.dirty);
    // Exactly one new file in the bundle: the track's "audio-" WAV.
    auto after = names_in(b.dir.path());
    for (const auto& n : before) after.erase(n);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(*after.begin(), t.asset);
    EXPECT_EQ(t.asset.rfind("audio-", 0), 0u);
    const auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-show_entries",
                                                "stream=codec_name,sample_rate,channels", "-of", "default=nw=1",
                                                (b.dir / t.asset).string()});
    ASSERT_EQ(probe.status, 0);
    const auto kv = orvo::test_support::key_values(probe.out);
    EXPECT_EQ(kv.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(kv.at("sample_rate"), "48000");
    EXPECT_EQ(kv.at("channels"), "2");
}

TEST(SoundImport, ReplacingKeepsPlacementAndTheShorterLength) {
    struct Case {
        const char* name;
        double old_length, file_seconds, length;
    };
    for (const auto& c : std::vector<Case>{{"a shorter file shortens the track", 8, 3, 3},
                                           {"a longer file keeps the track's length", 3, 6, 3}}) {
        SCOPED_TRACE(c.name);
        Bundle b;
        TempDir outside;
        core::AudioTrack old = voice(2, c.old_length);
        old.gain = 0.5f;
        old.muted = true;
        old.on_sequence = true;
        core::AudioTrack other = voice(0, 1);
        Clip session_clip = session(b, {other, old});
        session_clip.seek(sec(15));
        const auto r = import(session_clip, b.dir.path(), mp3(outside, "new.mp3", c.file_seconds), true, 1,
                              debian_ffmpeg());
        ASSERT_TRUE(r.has_value()) << r.error().text();
        const auto& tracks = session_clip.project.manifest.audio;
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0], other);
        const core::AudioTrack& t = tracks[1];
        EXPECT_NE(t.asset, "voice.wav");
        EXPECT_EQ(t.at, sec(2));
        EXPECT_EQ(t.gain, 0.5f);
        EXPECT_TRUE(t.muted);
        EXPECT_TRUE(t.on_sequence);
        EXPECT_NEAR(t.source_length.to_seconds(), c.file_seconds, 0.1);
        if (c.length < c.file_seconds)
            EXPECT_EQ(t.length, sec(c.length));
        else
            EXPECT_EQ(t.length, t.source_length);
        EXPECT_EQ(session_clip.selected_audio, std::optional<std::size_t>(1));
    }
}

TEST(SoundImport, FailuresLeaveTheProjectAndTheBundleAsTheyWere) {
    std::vector<core::AudioTrack> full;
    for (int i = 0; i < 16; ++i) full.push_back(voice(i, 1));
    struct Case {
        const char* name;
        std::vector<core::AudioTrack> tracks;
        bool replace;
        std::size_t index;
        bool readable;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"replacing a missing track", {voice(0, 1)}, true, 1, true, std::string(kMissingTrack)},
        {"a file ffmpeg cannot read", {voice(0, 1)}, false, 0, false,
         std::string(encode::audio::kUnreadableAudio.get())},
        {"a 17th track", full, false, 0, true, std::string(core::messages::audio_track)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        TempDir outside;
        Clip s = session(b, c.tracks);
        const core::Manifest manifest = s.project.manifest;
        const std::uint64_t revision = s.revision;
        const auto before = names_in(b.dir.path());
        fs::path file = outside / "sound.mp3";
        if (c.readable)
            file = mp3(outside, "sound.mp3", 1);
        else
            outside.write("sound.mp3", "not a sound at all");
        const auto r = import(s, b.dir.path(), file, c.replace, c.index, debian_ffmpeg());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text(), c.message);
        EXPECT_EQ(s.project.manifest, manifest);
        EXPECT_EQ(s.revision, revision);
        EXPECT_EQ(s.selected_audio, std::nullopt);
        EXPECT_EQ(names_in(b.dir.path()), before);
    }
}

}  // namespace
}  // namespace orvo::ui::sound
