#include "orvo_ui/timeline/media_rows.hpp"

#include <algorithm>
#include <string_view>

namespace orvo::ui::timeline::media_rows {

namespace {

struct Item {
    std::size_t index;
    Source source;
    Tick start, end;
};

struct Row {
    Source source;
    Tick last_end;
    std::vector<std::size_t> indices;
};

std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::vector<std::size_t>> pack(std::vector<Item> items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    });
    std::vector<Row> rows;
    for (const Item& item : items) {
        auto fits = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
            return row.source == item.source && row.last_end <= item.start;
        });
        if (fits == rows.end()) {
            rows.push_back(Row{item.source, item.end, {item.index}});
        } else {
            fits->indices.push_back(item.index);
            fits->last_end = item.end;
        }
    }
    // Every row holds at least one index; its first is its smallest, as items
    // of one row arrive in start order but indices may not.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return *std::min_element(a.indices.begin(), a.indices.end()) <
               *std::min_element(b.indices.begin(), b.indices.end());
    });
    std::vector<std::vector<std::size_t>> out;
    out.reserve(rows.size());
    for (Row& row : rows) out.push_back(std::move(row.indices));
    return out;
}

}  // namespace

Source audio_source(const core::AudioTrack& track, std::size_t index) {
    if (!track.on_sequence) {
        const std::string_view name = file_name(track.asset);
        if (name == "microphone.wav") return Source{Source::Kind::Microphone, 0};
        if (name == "system.wav") return Source{Source::Kind::SystemAudio, 0};
    }
    return Source{Source::Kind::Other, index};
}

MediaRows MediaRows::build(const core::Manifest& manifest) {
    std::vector<Item> cameras;
    const auto refs = manifest.cameras();
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const core::CameraEdit clip = refs[i].track->clip(manifest.duration);
        cameras.push_back(Item{i, Source{Source::Kind::Camera, 0}, clip.start, clip.start + clip.length});
    }
    std::vector<Item> audio;
    for (std::size_t i = 0; i < manifest.audio.size(); ++i) {
        const core::AudioTrack& t = manifest.audio[i];
        audio.push_back(Item{i, audio_source(t, i), t.at, t.at + t.length});
    }
    return MediaRows{pack(std::move(cameras)), pack(std::move(audio))};
}

}  // namespace orvo::ui::timeline::media_rows
