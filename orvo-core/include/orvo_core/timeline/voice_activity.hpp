#pragma once
// Voice activity detection on 16 kHz audio in frames of 256 samples (16 ms).

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvo::core::timeline {

inline constexpr std::size_t kVadFrame = 256;
inline constexpr std::uint32_t kVadRate = 16000;

// A detector keeps its own state from frame to frame; frames arrive in order.
class VoiceActivityDetector {
public:
    virtual ~VoiceActivityDetector() = default;
    // The probability, 0 to 1, that the frame holds speech.
    virtual double speech_probability(std::span<const std::int16_t, kVadFrame> frame) = 0;
};

// Frame level against a tracked noise floor: a frame scores as speech when it
// is well above the floor and above an absolute gate. The floor follows a
// quieter frame at once and rises slowly (2 dB per second), so steady speech
// does not raise it far while pauses pull it back down.
class LevelVoiceDetector final : public VoiceActivityDetector {
public:
    double speech_probability(std::span<const std::int16_t, kVadFrame> frame) override;

    static constexpr double kInitialFloorDb = -65.0;
    static constexpr double kLowestFloorDb = -75.0;
    static constexpr double kFloorRiseDbPerFrame = 2.0 * kVadFrame / kVadRate;
    static constexpr double kMarginDb = 10.0;  // above the floor: probability 0.5
    static constexpr double kGateDb = -50.0;   // absolute level: probability 0.5

private:
    double floor_db_ = kInitialFloorDb;
};

}  // namespace orvo::core::timeline
