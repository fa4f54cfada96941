#pragma once
// Test fixture: small H.264 movies made by plenk-encode whose every frame shows its own index
// as a barcode of vertical bands across the whole picture (bright for a set bit, mid grey for
// a clear one, the highest bit on the left), and the frames of a movie read back through
// ffmpeg as grey pictures.

#include "orvo_test_support/run.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvo::capture::testing {

inline constexpr int kBarcodeBits = 12;
inline constexpr std::uint8_t kBarcodeSet = 235, kBarcodeClear = 128;

// Encodes `count` frames of width x height at fps into out (an .mp4); false when plenk-encode fails.
inline bool make_barcode_movie(const std::string& plenk_encode, const std::filesystem::path& out, int width,
                               int height, int fps, int count) {
    const auto raw = out.string() + ".yuv";
    {
        std::ofstream yuv(raw, std::ios::binary);
        std::vector<char> luma(static_cast<std::size_t>(width) * height);
        const std::vector<char> chroma(static_cast<std::size_t>(width / 2) * (height / 2), static_cast<char>(128));
        for (int index = 0; index < count; ++index) {
            for (int x = 0; x < width; ++x) {
                const int bit = kBarcodeBits - 1 - x * kBarcodeBits / width;
                const char value = static_cast<char>((index >> bit) & 1 ? kBarcodeSet : kBarcodeClear);
                for (int y = 0; y < height; ++y) luma[static_cast<std::size_t>(y) * width + x] = value;
            }
            yuv.write(luma.data(), static_cast<std::streamsize>(luma.size()));
            yuv.write(chroma.data(), static_cast<std::streamsize>(chroma.size()));
            yuv.write(chroma.data(), static_cast<std::streamsize>(chroma.size()));
        }
    }
    const auto r = test_support::run({plenk_encode, "--size", std::to_string(width) + "x" + std::to_string(height),
                                      "--fps", std::to_string(fps), "--qp", "18", raw, out.string()},
                                     test_support::Stderr::capture);
    std::filesystem::remove(raw);
    return r.ok();
}

// Every frame of the movie as width x height grey bytes (empty when ffmpeg fails).
inline std::vector<std::string> grey_frames(const std::filesystem::path& movie, int width, int height) {
    const auto r = test_support::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "rawvideo", "-pix_fmt",
                                      "gray", "-vsync", "passthrough", "-"},
                                     test_support::Stderr::capture);
    std::vector<std::string> frames;
    const std::size_t size = static_cast<std::size_t>(width) * height;
    if (!r.ok() || size == 0) return frames;
    for (std::size_t at = 0; at + size <= r.out.size(); at += size) frames.push_back(r.out.substr(at, size));
    return frames;
}

// The index shown by the barcode that spans columns left .. left + span of a grey frame, read
// on row y; -1 when a band is neither bright nor grey.
inline int read_barcode(const std::string& frame, int width, int left, int span, int y) {
    int value = 0;
    for (int bit = 0; bit < kBarcodeBits; ++bit) {
        const int x = left + (2 * bit + 1) * span / (2 * kBarcodeBits);
        const int v = static_cast<unsigned char>(frame[static_cast<std::size_t>(y) * width + x]);
        if (v > (kBarcodeSet + kBarcodeClear) / 2 + 25) {
            value = value * 2 + 1;
        } else if (v > kBarcodeClear - 30) {
            value = value * 2;
        } else {
            return -1;
        }
    }
    return value;
}

}  // namespace orvo::capture::testing
