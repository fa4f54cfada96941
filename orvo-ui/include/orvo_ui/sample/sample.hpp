#pragma once
// The sample project the guided tour edits when nothing is open: three
// seconds of screen, camera and an arpeggio, a few pointer moves and a click,
// a zoom to the click and one arrow stroke. Its movies and sound are made
// when building (tools/orvo_sample_media) and compiled in; `create` writes
// them with the manifest and the telemetry into a new folder.

#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace orvo::ui::sample {

inline constexpr Text kFolderName{"Навчальний кліп", "Practice clip"};

// One pointer position of the telemetry: ticks of source time and the
// normalized position.
struct Mark {
    std::int64_t at;
    double x, y;
};
inline constexpr std::int64_t kSecond = 254'016'000'000;
inline constexpr std::array<Mark, 5> kMoves{{
    {0, 0.32, 0.625},
    {kSecond / 4, 0.4, 0.56},
    {kSecond / 2, 0.53, 0.48},
    {kSecond * 3 / 4, 0.68, 0.402},
    {kSecond * 95 / 100, 0.75, 0.375},
}};
inline constexpr Mark kClick{kSecond, 0.75, 0.375};

// The media files and their sizes.
inline constexpr std::uint32_t kScreenWidth = 1920, kScreenHeight = 1080, kScreenFps = 30, kScreenFrames = 90;
inline constexpr std::uint32_t kCameraSide = 160, kCameraFps = 15, kCameraFrames = 45;
inline constexpr std::uint32_t kSoundRate = 16'000, kSoundSamples = 48'000;

// The folder of a sample project; removed with everything in it when
// dropped, unless kept.
class Folder {
public:
    explicit Folder(std::filesystem::path path) : path_(std::move(path)) {}
    Folder(Folder&& other) noexcept : path_(std::move(other.path_)), kept_(other.kept_) { other.kept_ = true; }
    Folder& operator=(Folder&&) = delete;
    ~Folder();

    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// project.json and telemetry.jsonl of the sample.
std::string manifest_text();
std::string telemetry_text();

// Creates "Practice clip XXXXXX.orvoplenk" (in the current language, six
// random characters, never an existing folder) in `parent` and writes
// project.json, camera.mp4, practice.wav, screen.mp4 and telemetry.jsonl in
// that order. The first failure is returned and nothing is left behind.
std::expected<Folder, core::AppError> create(const std::filesystem::path& parent);

}  // namespace orvo::ui::sample
