#include "plenk_audio/wav.hpp"

#include <gtest/gtest.h>

namespace plenk::audio {
namespace {

TEST(Wav, RoundTripAndStreamedDataSize) {
    const WavAudio audio{44100, {{0.0f, 0.5f, -1.0f, 0.25f}, {1.5f, -0.5f, 0.0f, 0.125f}}};
    std::vector<std::uint8_t> bytes = wav_bytes(audio);
    ASSERT_EQ(bytes.size(), 44u + 16);
    const auto back = parse_wav(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sample_rate, 44100u);
    // 1.5 is clamped to the largest 16-bit sample.
    EXPECT_EQ(back->channels[0], (std::vector<float>{0.0f, 0.5f, -1.0f, 0.25f}));
    EXPECT_EQ(back->channels[1], (std::vector<float>{32767 / 32768.0f, -0.5f, 0.0f, 0.125f}));

    // A writer on a pipe leaves the data size 0: the samples run to the end.
    for (int i = 40; i < 44; ++i) bytes[i] = 0;
    const auto streamed = parse_wav(bytes);
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->frames(), 4u);

    // A stated size beyond the end is refused.
    bytes[40] = 200;
    EXPECT_EQ(parse_wav(bytes).error(), WavError::Truncated);
}

TEST(Wav, RefusesOtherFormats) {
    std::vector<std::uint8_t> bytes = wav_bytes({48000, {{0.1f, 0.2f}}});
    EXPECT_EQ(parse_wav(std::span(bytes).first(8)).error(), WavError::NotWave);
    std::vector<std::uint8_t> float_format = bytes;
    float_format[20] = 3;  // WAVE_FORMAT_IEEE_FLOAT
    EXPECT_EQ(parse_wav(float_format).error(), WavError::NotPcm16);
    std::vector<std::uint8_t> eight_bit = bytes;
    eight_bit[34] = 8;
    EXPECT_EQ(parse_wav(eight_bit).error(), WavError::NotPcm16);
    EXPECT_EQ(parse_wav(std::span(bytes).first(36)).error(), WavError::NoData);
    EXPECT_EQ(wav_error_text(WavError::NotPcm16), "only 16-bit PCM WAV files are supported");
}

}  // namespace
}  // namespace plenk::audio
