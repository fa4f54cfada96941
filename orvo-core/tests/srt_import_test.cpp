#include "orvo_core/timeline/srt_import.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/subtitles.hpp"
#include "orvo_core/timecode.hpp"
#include "orvo_core/timeline/messages.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <fmt/format.h>

#include <sstream>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

namespace cm = core::messages;
namespace tm = timeline::messages;

Tick ms(std::int64_t v) { return Tick{v * 254'016'000}; }

std::string result_of(const std::expected<std::vector<Caption>, Error>& r) {
    if (!r) return r.error().to_string();
    std::string out;
    for (const Caption& c : r.value()) {
        out += fmt::format("[{}-{}]{}|", c.range.start.value / 254'016'000, c.range.end.value / 254'016'000, c.text);
        EXPECT_TRUE(c.word_starts.empty());
    }
    return out;
}

std::string invalid(std::string_view m) { return "invalid project: " + std::string(m); }

TEST(SrtImport, Timestamps) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"00:00:01,000", 1000},
        {"0:00:01.000", 1000},
        {"  00:00:02,500\t", 2500},
        {"999:59:59,999", ((999LL * 60 + 59) * 60 + 59) * 1000 + 999},
        {"1:02:03,004", 3'723'004},
        {"00:00:01,00", std::nullopt},
        {"00:00:01,0000", std::nullopt},
        {"00:60:00,000", std::nullopt},
        {"00:00:60,000", std::nullopt},
        {"1000:00:00,000", std::nullopt},
        {"00:00:01:000", std::nullopt},
        {"-0:00:01,000", std::nullopt},
        {"+0:00:01,000", std::nullopt},
        {"00: 00:01,000", std::nullopt},
        {":00:01,000", std::nullopt},
        {"00:0:01,000", std::nullopt},
        {"00:00:01", std::nullopt},
        {"00:00,000", std::nullopt},
        {"00:00:01,000 X1:10", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = timestamp(c.text);
        if (c.ms) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, ms(*c.ms)) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text;
        }
    }
}

TEST(SrtImport, Files) {
    struct Case {
        const char* what;
        std::string text;
        std::string result;
    };
    std::string many;
    for (int i = 0; i < 12001; ++i) many += fmt::format("{}\n{}\n\n", srt_time(i * 10) + " --> " + srt_time(i * 10 + 5), "x");
    const Case cases[] = {
        {"byte-order mark, Windows line ends, last cue without a blank line",
         "\xEF\xBB\xBF\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye",
         "[1000-2500]Hello|[3000-4000]Bye|"},
        {"both time forms", "0:00:01.000-->0:00:02.500\nA\n\n00:00:02,500 --> 00:00:03,000\nB\n",
         "[1000-2500]A|[2500-3000]B|"},
        {"no sequence numbers, blank lines between cues",
         "\n\n  \n00:00:01,000 --> 00:00:02,000\nA\n\n\n\n00:00:03,000 --> 00:00:04,000\nB\n\n",
         "[1000-2000]A|[3000-4000]B|"},
        {"sequence numbers are not checked", "7\n00:00:01,000 --> 00:00:02,000\nA\n\n3\n00:00:03,000 --> 00:00:04,000\nB",
         "[1000-2000]A|[3000-4000]B|"},
        {"lines trimmed and joined", "1\n00:00:01,000 --> 00:00:02,000\n  first \t\n\u00A0second\u3000\n",
         "[1000-2000]first\nsecond|"},
        {"empty file", "", ""},
        {"a blank line ends the cue", "1\n00:00:01,000 --> 00:00:02,000\nA\n\nB\n", invalid(tm::srt_range)},
        {"sequence number as the last line", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n", invalid(tm::srt_range)},
        {"no arrow", "1\n00:00:01,000 - 00:00:02,000\nA\n", invalid(tm::srt_range)},
        {"bad start", "00:00:01 --> 00:00:02,000\nA\n", invalid(tm::srt_start)},
        {"bad end", "00:00:01,000 --> 00:00:02\nA\n", invalid(tm::srt_end)},
        {"position coordinates", "00:00:01,000 --> 00:00:02,000 X1:40 X2:600 Y1:20 Y2:50\nA\n", invalid(tm::srt_end)},
        {"cue without text", "00:00:01,000 --> 00:00:02,000\n\n00:00:03,000 --> 00:00:04,000\nB\n",
         invalid(cm::caption_text)},
        {"overlapping cues", "00:00:01,000 --> 00:00:02,001\nA\n\n00:00:02,000 --> 00:00:03,000\nB\n",
         invalid(cm::captions)},
        {"cues out of order", "00:00:03,000 --> 00:00:04,000\nA\n\n00:00:01,000 --> 00:00:02,000\nB\n",
         invalid(cm::captions)},
        {"end not after start", "00:00:02,000 --> 00:00:02,000\nA\n", invalid(cm::trim)},
        {"control character", "00:00:01,000 --> 00:00:02,000\nA\x01\n", invalid(cm::caption_text)},
        {"12001 cues", many, invalid(tm::srt_count)},
        {"larger than 4 MiB", std::string(kSrtLimit + 1, '\n'), invalid(tm::srt_too_large)},
        {"exactly 4 MiB of blank lines", std::string(kSrtLimit, '\n'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(result_of(parse_srt(c.text)), c.result) << c.what;
}

std::vector<Caption> sample_captions() {
    return {
        Caption{{}, {ms(0), ms(1234)}, "First line"},
        Caption{{}, {ms(1234), ms(2000)}, "Two\nlines"},
        Caption{{}, {ms(5001), ms(7999)}, "Привіт, світе"},
        Caption{{}, {ms(3'600'000), ms(3'661'001)}, "After an hour\nwith a <b>tag</b>\nand three lines"},
    };
}

TEST(SrtImport, ReadsBackOurExport) {
    const std::vector<Caption> captions = sample_captions();
    const Tick duration = ms(4'000'000);
    const EditView whole{duration, std::nullopt, {}, {}, {}};
    const std::string text = subtitles_srt(whole, captions);
    auto back = parse_srt(text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, captions);
}

// The cue times of ffmpeg's WebVTT conversion, in milliseconds.
std::vector<std::pair<std::int64_t, std::int64_t>> ffmpeg_cue_times(const std::string& vtt) {
    auto clock = [](std::string_view t) {
        std::int64_t parts[4] = {0, 0, 0, 0};
        int n = 0;
        std::int64_t v = 0;
        for (char c : t) {
            if (c >= '0' && c <= '9') {
                v = v * 10 + (c - '0');
            } else {
                parts[n++] = v;
                v = 0;
            }
        }
        parts[n++] = v;
        // [hours:]minutes:seconds.milliseconds
        const std::int64_t h = n == 4 ? parts[0] : 0, m = parts[n - 3], s = parts[n - 2], f = parts[n - 1];
        return ((h * 60 + m) * 60 + s) * 1000 + f;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::istringstream in(vtt);
    for (std::string line; std::getline(in, line);) {
        const std::size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) continue;
        out.emplace_back(clock(line.substr(0, arrow)), clock(line.substr(arrow + 5)));
    }
    return out;
}

TEST(SrtImport, CueTimesAgreeWithFfmpeg) {
    const EditView whole{ms(4'000'000), std::nullopt, {}, {}, {}};
    const std::string fixtures[] = {
        subtitles_srt(whole, sample_captions()),
        "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\n  Hello  \r\n world\r\n\r\n2\r\n00:00:02,500 --> "
        "00:00:04,000\r\nNext\r\n\r\n00:01:02,003 --> 01:00:00,010\r\nno number",
        "3\n00:10:00,250 --> 00:10:01,000\nA\n\n\n\n4\n12:00:00,001 --> 12:00:00,002\nB\n",
    };
    orvo::test_support::TempDir dir;
    for (const std::string& srt : fixtures) {
        dir.write("x.srt", srt);
        const auto run =
            orvo::test_support::run({"ffmpeg", "-v", "error", "-i", (dir / "x.srt").string(), "-f", "webvtt", "-"});
        ASSERT_EQ(run.status, 0) << run.out;
        auto ours = parse_srt(srt);
        ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
        std::vector<std::pair<std::int64_t, std::int64_t>> times;
        for (const Caption& c : *ours) {
            times.emplace_back(c.range.start.value / 254'016'000, c.range.end.value / 254'016'000);
        }
        EXPECT_EQ(times, ffmpeg_cue_times(run.out)) << srt;
    }
}

}  // namespace
}  // namespace orvo::core::timeline
