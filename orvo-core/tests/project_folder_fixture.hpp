#pragma once
// A small project folder written by hand, byte for byte: a valid project.json
// of two seconds, a move and a click in telemetry.jsonl, and an empty screen
// movie (which opens; only a movie reader refuses it).

#include <filesystem>
#include <fstream>
#include <string_view>

namespace orvo::core::testing {

inline void write_project_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto write = [&](std::string_view name, std::string_view text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    write("project.json",
          "{\n"
          "  \"schema_version\": 1,\n"
          "  \"duration\": 508032000000,\n"
          "  \"screen\": \"screen.mp4\",\n"
          "  \"telemetry\": \"telemetry.jsonl\",\n"
          "  \"style\": {\"background_rgb\": [24, 28, 36], \"corner_radius_px\": 12},\n"
          "  \"zoom\": []\n"
          "}\n");
    write("telemetry.jsonl",
          "{\"kind\":\"move\",\"at\":0,\"position\":{\"x\":0.5,\"y\":0.5}}\n"
          "{\"kind\":\"click\",\"at\":254016000000,\"position\":{\"x\":0.25,\"y\":0.75}}\n");
    write("screen.mp4", "");
}

}  // namespace orvo::core::testing
