#include "plenk_media/sample_entry.hpp"

#include "bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plenk::media::isobmff {
namespace {

using testing::be16;
using testing::be32;
using testing::be64;
using testing::box;
using testing::cat;
using testing::full_box;
using testing::text;
using testing::zeros;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

// The 78-byte visual header: 640x360, compressor "x", depth 24.
Bytes visual_header() {
    Bytes compressor = zeros(32);
    compressor[0] = 1;
    compressor[1] = 'x';
    return cat({zeros(6), be16(1), be16(0), be16(0), text("appl"), be32(0), be32(0), be16(640), be16(360),
                be32(0x00480000), be32(0x00480000), be32(0), be16(1), compressor, be16(24), be16(0xFFFF)});
}

// The 28-byte sound header of the given version, 2 channels, 16 bits, 48 kHz.
Bytes sound_header(std::uint16_t version) {
    return cat({zeros(6), be16(1), be16(version), be16(0), be32(0), be16(2), be16(16), be16(0), be16(0),
                be32(48000u << 16)});
}

Bytes written(const SampleEntry& e, bool quicktime) {
    BoxBuf buf;
    const auto ok = e.write(buf, quicktime);
    EXPECT_TRUE(ok) << error_text(ok);
    return *buf.take();
}

SampleEntry parsed(const Bytes& entry_box, FourCc handler, bool quicktime) {
    const auto e = parse_sample_entry(FourCc::from_bytes(entry_box.data() + 4), std::span(entry_box).subspan(8),
                                      handler, quicktime);
    EXPECT_TRUE(e) << error_text(e);
    return e ? *e : SampleEntry{};
}

TEST(SampleEntry, ClassificationByCodeAndHandler) {
    EXPECT_EQ(error_text(parse_sample_entry("avc1", zeros(7), "vide", false)), "truncated data while reading sample entry");
    const Bytes raw_sound = cat({sound_header(0)});
    const auto as_sound = parse_sample_entry("raw ", raw_sound, "soun", true);
    ASSERT_TRUE(as_sound);
    EXPECT_TRUE(as_sound->audio.has_value());
    EXPECT_TRUE(as_sound->codec.is<PcmFormat>());
    const auto as_video = parse_sample_entry("raw ", visual_header(), "vide", true);
    ASSERT_TRUE(as_video);
    EXPECT_TRUE(as_video->video.has_value());
    EXPECT_TRUE(as_video->codec.is<CodecConfig::Unknown>());
    EXPECT_TRUE(parse_sample_entry("raw ", visual_header(), "text", true)->video.has_value());
    // An unknown code under a visual handler is visual; under a sound handler it is sound.
    EXPECT_TRUE(parse_sample_entry("zzzz", visual_header(), "vide", false)->video.has_value());
    EXPECT_TRUE(parse_sample_entry("zzzz", sound_header(0), "soun", false)->audio.has_value());
    // A sound code under a visual handler is still sound.
    EXPECT_TRUE(parse_sample_entry("sowt", sound_header(0), "vide", true)->audio.has_value());
    // Neither video nor sound: kept whole and written back byte for byte.
    const Bytes other = box("wxyz", cat({zeros(6), be16(1), {1, 2, 3}}));
    const SampleEntry unknown = parsed(other, "meta", false);
    EXPECT_FALSE(unknown.video || unknown.audio);
    EXPECT_EQ(unknown.data_reference_index, 1);
    EXPECT_EQ(written(unknown, false), other);
}

TEST(SampleEntry, VisualFieldsAndChildren) {
    const Bytes avcc = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0x00};
    Bytes mdcv = zeros(24);
    mdcv[0] = 0x12;
    const Bytes entry = box("avc1", cat({visual_header(), box("avcC", avcc), box("btrt", cat({be32(1), be32(2), be32(3)})),
                                         box("colr", cat({text("nclx"), be16(1), be16(1), be16(1), {0x80}})),
                                         box("pasp", cat({be32(4), be32(3)})), box("gama", be32(0x00023333)),
                                         box("fiel", {2, 9}), box("clap", zeros(32)), box("mdcv", mdcv),
                                         box("clli", cat({be16(1000), be16(400)})), box("logs", text("slog3"))}));
    const SampleEntry e = parsed(entry, "vide", false);
    ASSERT_TRUE(e.video);
    EXPECT_EQ(e.video->width, 640);
    EXPECT_EQ(e.video->height, 360);
    EXPECT_EQ(e.video->vendor, FourCc("appl"));
    EXPECT_EQ(e.video->compressor, "x");
    EXPECT_EQ(e.video->depth, 24);
    ASSERT_TRUE(e.codec.is<AvcConfig>());
    EXPECT_EQ(e.codec.get<AvcConfig>()->profile, 0x64);
    EXPECT_EQ(e.bitrate, (Bitrate{1, 2, 3}));
    EXPECT_EQ(e.video->colour, (ColorInfo{ColorInfo::Nclx{1, 1, 1, true}}));
    EXPECT_EQ(e.video->pixel_aspect, (std::pair<std::uint32_t, std::uint32_t>{4, 3}));
    EXPECT_EQ(e.video->gamma, 0x00023333u);
    EXPECT_EQ(e.video->field_info, (std::pair<std::uint8_t, std::uint8_t>{2, 9}));
    EXPECT_TRUE(e.video->clean_aperture);
    EXPECT_EQ(e.video->mastering->primaries[0][0], 0x1200);
    EXPECT_EQ(e.video->light_level, (std::pair<std::uint16_t, std::uint16_t>{1000, 400}));
    EXPECT_EQ(e.video->log_transfer, "slog3");
    // Written back in the fixed child order, the same bytes come back.
    const Bytes again = written(e, false);
    EXPECT_EQ(parsed(again, "vide", false), e);
    EXPECT_EQ(again.size(), entry.size());

    EXPECT_EQ(error_text(parse_sample_entry("avc1", cat({visual_header(), box("pasp", be32(1))}), "vide", false)),
              "truncated data while reading pasp");
    EXPECT_EQ(error_text(parse_sample_entry("avc1", cat({visual_header(), box("avcC", {1, 2})}), "vide", false)),
              "truncated data while reading avcC");
    EXPECT_EQ(error_text(parse_sample_entry("hvc1", cat({visual_header(), box("hvcC", zeros(5))}), "vide", false)),
              "truncated data while reading hvcC");
}

TEST(SampleEntry, VisualEdgeCases) {
    // A configuration box of another codec is not read.
    const SampleEntry avc_with_hvcc = parsed(box("avc1", cat({visual_header(), box("hvcC", zeros(3))})), "vide", false);
    EXPECT_TRUE(avc_with_hvcc.codec.is<CodecConfig::Unknown>());
    EXPECT_TRUE(avc_with_hvcc.video);
    EXPECT_TRUE(parsed(box("vp08", cat({visual_header(), box("vpcC", zeros(2))})), "vide", false)
                    .codec.is<CodecConfig::Unknown>());
    EXPECT_EQ(parsed(box("apcn", visual_header()), "vide", true).codec, (CodecConfig{CodecConfig::ProRes{"apcn"}}));
    EXPECT_EQ(parsed(box("mjpa", visual_header()), "vide", true).codec, (CodecConfig{CodecConfig::Jpeg{"mjpa"}}));
    EXPECT_EQ(parsed(box("AVdh", visual_header()), "vide", true).codec, (CodecConfig{CodecConfig::Dnxhd{"AVdh"}}));
    EXPECT_EQ(parsed(box("apv1", visual_header()), "vide", false).codec, (CodecConfig{ApvConfig{}}));

    const Bytes slog = box("logs", text("slog3"));
    EXPECT_FALSE(parsed(box("avc1", cat({visual_header(), slog, slog})), "vide", false).video->log_transfer);
    EXPECT_FALSE(parsed(box("avc1", cat({visual_header(), box("logs", Bytes(256, 'a'))})), "vide", false)
                     .video->log_transfer);
    const Bytes nclc = box("colr", cat({text("nclc"), be16(1), be16(1), be16(1)}));
    EXPECT_FALSE(parsed(box("avc1", cat({visual_header(), nclc, box("colr", {1, 2, 3})})), "vide", false).video->colour);
    EXPECT_FALSE(parsed(box("avc1", cat({visual_header(), box("clli", {1, 2})})), "vide", false).video->light_level);
    // A malformed trailing child ends the walk without failing the entry.
    const SampleEntry trailing = parsed(box("avc1", cat({visual_header(), nclc, be32(99), text("junk")})), "vide", false);
    EXPECT_TRUE(trailing.video->colour);

    SampleEntry zero_byte = SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, 16, 16);
    zero_byte.video->log_transfer = std::string("a\0b", 3);
    BoxBuf buf;
    EXPECT_EQ(error_text(zero_byte.write(buf, false)), "invalid data: invalid log transfer-function identifier");
    EXPECT_EQ(buf.size(), 0u);
}

TEST(SampleEntry, VideoConstructor) {
    SampleEntry e = SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, 1920, 1080);
    e.video->compressor = std::string(40, 'c');
    const Bytes b = written(e, false);
    const Bytes avcc = AvcConfig{}.to_bytes();
    EXPECT_EQ(b.size(), 8u + 78u + 8u + avcc.size());
    EXPECT_EQ(b[8 + 42], 31);
    EXPECT_EQ(parsed(b, "vide", false).video->compressor, std::string(31, 'c'));
    EXPECT_EQ(SampleEntry::video_entry("apco", CodecConfig{CodecConfig::ProRes{"apco"}}, 8, 8).video->compressor,
              "Apple ProRes 422 Proxy");
    EXPECT_EQ(SampleEntry::video_entry("ap4x", CodecConfig{CodecConfig::ProRes{"ap4x"}}, 8, 8).video->compressor,
              "Apple ProRes 4444 XQ");
    EXPECT_EQ(SampleEntry::video_entry("jpeg", CodecConfig{CodecConfig::Jpeg{"jpeg"}}, 8, 8).video->compressor,
              "Photo - JPEG");
    const SampleEntry hevc = SampleEntry::video_entry("hvc1", CodecConfig{HevcConfig{}}, 8, 8);
    EXPECT_EQ(parsed(written(hevc, false), "vide", false), hevc);
}

TEST(SampleEntry, SoundVersionsByFlavour) {
    // A version-1 twos entry: QuickTime reads 44 header bytes, MP4 reads 28 and finds the
    // version-1 words where the children would be.
    const Bytes v1 = cat({sound_header(1), be32(1), be32(2), be32(2), be32(2), box("enda", be16(1))});
    const auto qt = parse_sample_entry("twos", v1, "soun", true);
    ASSERT_TRUE(qt) << error_text(qt);
    EXPECT_EQ(qt->audio->samples_per_packet, 1u);
    EXPECT_EQ(qt->audio->bytes_per_frame, 2u);
    EXPECT_EQ(qt->audio->little_endian, true);
    const auto mp4 = parse_sample_entry("twos", v1, "soun", false);
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->audio->version, 1);
    EXPECT_EQ(mp4->audio->samples_per_packet, 0u);
    EXPECT_FALSE(mp4->audio->little_endian);  // the walk at byte 28 met a malformed box and ended
    EXPECT_EQ(qt->audio->sample_rate, 48000.0);
    EXPECT_EQ(qt->audio->channels, 2u);

    // Version 2: the f64 rate and the 32-bit channel count replace the header's.
    const Bytes v2 = cat({sound_header(2), be32(72), be64(std::bit_cast<std::uint64_t>(96000.0)), be32(6),
                          be32(0x7F000000), be32(24), be32(0x0E), be32(18), be32(1)});
    const auto lpcm = parse_sample_entry("lpcm", v2, "soun", true);
    ASSERT_TRUE(lpcm) << error_text(lpcm);
    EXPECT_EQ(lpcm->audio->sample_rate, 96000.0);
    EXPECT_EQ(lpcm->audio->channels, 6u);
    EXPECT_EQ(lpcm->codec, (CodecConfig{PcmFormat{96000.0, 6, 24, false, true, true}}));
    Bytes many = v2;
    many[40] = 1;  // 0x01000006 channels
    EXPECT_EQ(error_text(parse_sample_entry("lpcm", many, "soun", true)),
              "invalid data: QuickTime v2 sound entry with 16777222 channels");
    Bytes wide = v2;
    wide[48] = 1;
    EXPECT_EQ(error_text(parse_sample_entry("lpcm", wide, "soun", true)),
              "invalid data: lpcm with 16777240 bits per channel");
    EXPECT_EQ(error_text(parse_sample_entry("lpcm", std::span(v2).first(60), "soun", true)),
              "truncated data while reading sample entry");
    // The same bytes in an MP4 movie: only the 28-byte header is read.
    EXPECT_EQ(parse_sample_entry("lpcm", v2, "soun", false)->audio->sample_rate, 48000.0);
}

TEST(SampleEntry, QuickTimePcmTable) {
    struct Case {
        const char* code;
        std::uint16_t sample_size;
        std::optional<bool> little_endian;
        PcmFormat expected;
    };
    const Case cases[] = {
        {"NONE", 0, {}, {48000, 2, 8, false, true, false}},
        {"raw ", 16, {}, {48000, 2, 16, false, true, true}},
        {"twos", 0, {}, {48000, 2, 16, false, true, true}},
        {"twos", 8, {}, {48000, 2, 8, false, true, true}},
        {"sowt", 24, {}, {48000, 2, 24, false, false, true}},
        {"in24", 16, {}, {48000, 2, 24, false, true, true}},
        {"in24", 16, true, {48000, 2, 24, false, false, true}},
        {"in32", 16, false, {48000, 2, 32, false, true, true}},
        {"fl32", 16, true, {48000, 2, 32, true, false, true}},
        {"fl64", 16, {}, {48000, 2, 64, true, true, true}},
    };
    for (const Case& c : cases) {
        AudioParams a;
        a.sample_rate = 48000;
        a.channels = 2;
        a.sample_size = c.sample_size;
        a.little_endian = c.little_endian;
        const auto f = qt_pcm(FourCc::from_bytes(reinterpret_cast<const std::uint8_t*>(c.code)), a);
        ASSERT_TRUE(f) << c.code;
        EXPECT_EQ(*f, c.expected) << c.code << " " << c.sample_size;
    }
    AudioParams lpcm;
    lpcm.sample_size = 16;
    lpcm.format_flags = 1;  // float, little-endian
    EXPECT_EQ(*qt_pcm("lpcm", lpcm), (PcmFormat{0, 0, 16, true, false, true}));
}

TEST(SampleEntry, SoundCodecChildren) {
    const Bytes dops = cat({{0, 2}, be16(312), be32(48000), be16(0), {0}});
    const auto opus = parsed(box("Opus", cat({sound_header(0), box("dOps", dops)})), "soun", false);
    EXPECT_EQ(opus.codec.get<OpusConfig>()->pre_skip, 312);
    EXPECT_TRUE(parsed(box("Opus", sound_header(0)), "soun", false).codec.is<CodecConfig::Unknown>());
    const auto alac = parsed(box("alac", cat({sound_header(0), full_box("alac", 0, 0, {9, 8, 7})})), "soun", false);
    EXPECT_EQ(alac.codec.get<CodecConfig::Alac>()->cookie, (Bytes{9, 8, 7}));
    const auto ac3 = parsed(box("ac-3", cat({sound_header(0), box("dac3", {0x10, 0x3D, 0xE0})})), "soun", false);
    EXPECT_EQ(ac3.codec.get<CodecConfig::Ac3>()->dac3, (Bytes{0x10, 0x3D, 0xE0}));
    EXPECT_TRUE(parsed(box("ec-3", sound_header(0)), "soun", false).codec.get<CodecConfig::Eac3>()->dec3.empty());
    EXPECT_TRUE(parsed(box(".mp3", sound_header(0)), "soun", false).codec.is<CodecConfig::MpegAudio>());
    // QuickTime keeps the codec boxes inside 'wave'.
    const Bytes esds = *esds_payload(0x40, Bytes{0x11, 0x90}, 0, 0, 0);
    const auto wave = parsed(box("mp4a", cat({sound_header(1), zeros(16),
                                              box("wave", cat({box("frma", text("mp4a")), box("esds", esds)}))})),
                             "soun", true);
    EXPECT_EQ(wave.codec.get<AacConfig>()->sample_rate, 48000u);
    EXPECT_EQ(error_text(parse_sample_entry("mp4a", cat({sound_header(0), box("esds", zeros(4))}), "soun", false)),
              "truncated data while reading esds");
    // ISO PCM: big-endian without pcmC, the pcmC flags and size with it.
    EXPECT_EQ(parsed(box("ipcm", sound_header(0)), "soun", false).codec,
              (CodecConfig{PcmFormat{48000, 2, 16, false, true, true}}));
    EXPECT_EQ(parsed(box("fpcm", cat({sound_header(0), full_box("pcmC", 0, 0, {1, 32})})), "soun", false).codec,
              (CodecConfig{PcmFormat{48000, 2, 32, true, false, true}}));
    EXPECT_EQ(error_text(parse_sample_entry("ipcm", cat({sound_header(0), full_box("pcmC", 0, 0, {1})}), "soun", false)),
              "truncated data while reading pcmC");
    // A short audio btrt is ignored.
    EXPECT_FALSE(parsed(box("sowt", cat({sound_header(0), box("btrt", zeros(8))})), "soun", true).bitrate);
}

TEST(SampleEntry, WritingPcm) {
    SampleEntry e;
    e.fourcc = "twos";
    e.data_reference_index = 1;
    e.audio = AudioParams{};
    e.audio->sample_rate = 48000;
    e.audio->channels = 2;
    e.codec.value = PcmFormat{48000, 2, 16, false, true, true};
    const Bytes qt = written(e, true);
    EXPECT_EQ(qt, box("twos", sound_header(0)));
    const Bytes mp4 = written(e, false);
    EXPECT_EQ(mp4, box("ipcm", cat({sound_header(0), full_box("pcmC", 0, 0, {0x00, 0x10})})));
    EXPECT_EQ(parsed(mp4, "soun", false).codec, e.codec);

    e.audio->sample_rate = 96000;
    e.codec.value = PcmFormat{96000, 2, 24, false, true, true};
    const Bytes hi = written(e, true);
    EXPECT_EQ(FourCc::from_bytes(hi.data() + 4), FourCc("lpcm"));
    EXPECT_EQ(hi.size(), 8u + 64u);
    EXPECT_EQ(hi[8 + 9], 2);                               // version 2
    EXPECT_EQ(testing::Bytes(hi.begin() + 60, hi.begin() + 64), be32(0x0E));  // packed, big-endian, signed
    EXPECT_EQ(testing::Bytes(hi.begin() + 64, hi.begin() + 68), be32(6));     // bytes per packet
    EXPECT_EQ(parsed(hi, "soun", true).codec, e.codec);

    e.codec.value = PcmFormat{48000, 6, 16, false, false, true};
    e.audio->sample_rate = 48000;
    const Bytes six = written(e, true);
    EXPECT_EQ(FourCc::from_bytes(six.data() + 4), FourCc("sowt"));
    EXPECT_EQ(Bytes(six.begin() + 36, six.end()), full_box("chan", 0, 0, cat({be32(0x00790006), be32(0), be32(0)})));
    e.codec.value = PcmFormat{48000, 1, 8, false, true, false};
    EXPECT_EQ(FourCc::from_bytes(written(e, true).data() + 4), FourCc("raw "));

    SampleEntry bare;
    bare.codec.value = PcmFormat{};
    BoxBuf buf;
    EXPECT_EQ(error_text(bare.write(buf, false)), "muxer: sample entry has neither video nor audio params");
}

TEST(SampleEntry, AacAndTimecodeRoundTrips) {
    const SampleEntry aac = SampleEntry::aac({0x12, 0x10}, 2, 44100);
    const Bytes b = written(aac, false);
    EXPECT_EQ(b.size(), 87u);
    EXPECT_EQ(Bytes(b.begin() + 36, b.begin() + 44), cat({be32(51), text("esds")}));
    const SampleEntry back = parsed(b, "soun", false);
    EXPECT_EQ(back.codec, aac.codec);
    EXPECT_EQ(back.audio->sample_rate, 44100.0);
    EXPECT_EQ(back.audio->channels, 2u);

    SampleEntry tc;
    tc.fourcc = "tmcd";
    tc.data_reference_index = 1;
    tc.codec.value = TimecodeConfig{"cam A", std::nullopt, 3, 25, 1, 25};
    const Bytes t = written(tc, true);
    EXPECT_EQ(parsed(t, "tmcd", true), tc);
    // The last of several 'name' children wins; one shorter than 4 bytes is passed over.
    const Bytes two_names = box("tmcd", cat({Bytes(t.begin() + 8, t.begin() + 34), box("name", cat({be16(2), be16(0), text("ab")})),
                                            box("name", {0, 1})}));
    EXPECT_EQ(parsed(two_names, "tmcd", true).codec.get<TimecodeConfig>()->name, "ab");
    EXPECT_EQ(error_text(parse_sample_entry("tmcd", zeros(25), "tmcd", true)), "truncated data while reading sample entry");
}

}  // namespace
}  // namespace plenk::media::isobmff
