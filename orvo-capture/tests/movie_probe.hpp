#pragma once
// What ffprobe reports of a screen movie: its video packets' times on the movie's grid and its
// top-level boxes in file order.

#include "orvo_test_support/run.hpp"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::capture::testing {

// The first video stream's packets in file order: presentation times and durations.
struct Packets {
    std::vector<std::int64_t> pts, durations;
};

inline Packets packets(const std::string& path) {
    Packets p;
    const auto listed = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts,duration", "-of", "csv=p=0", path});
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        p.pts.push_back(std::stoll(line.substr(0, comma)));
        p.durations.push_back(std::stoll(line.substr(comma + 1)));
    }
    return p;
}

// The top-level boxes in file order, as `ffprobe -v trace` names them.
inline std::vector<std::string> top_boxes(const std::string& path) {
    const auto trace = test_support::run({"ffprobe", "-v", "trace", path}, test_support::Stderr::join);
    std::vector<std::string> out;
    std::istringstream lines(trace.out);
    for (std::string line; std::getline(lines, line);) {
        // "type:'mdat' parent:'root' ..."
        const auto at = line.find("parent:'root'");
        const auto type = line.find("type:'");
        if (at != std::string::npos && type != std::string::npos) out.push_back(line.substr(type + 6, 4));
    }
    return out;
}

}  // namespace orvo::capture::testing
