// Fuzz target of the JSON module: whatever the reader accepts, the writers
// write, and reading that text again gives the same value and the same text;
// every record read from the value writes and reads back to itself; reading
// a record piece by piece gives what reading the whole tree gives.

#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/captions.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/guide.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/media.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_core/sound_effects.hpp"
#include "orvo_core/style.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace orvo::core;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

template <class T>
void record_round_trip(const json::Value& v) {
    auto r = json::from_value<T>(v);
    if (!r) return;
    for (json::Layout layout : {json::Layout::Compact, json::Layout::Pretty}) {
        auto text = json::to_text(*r, layout);
        require(text.has_value());
        auto again = json::from_text<T>(*text);
        require(again.has_value());
        require(*again == *r);
        require(json::to_text(*again, layout).value() == *text);
    }
}

// Both readings of the text agree: the same record, or the same error at the same place.
template <class T>
void readings_agree(std::string_view text) {
    auto tree = json::from_text<T>(text);
    auto streamed = json::from_text_streamed<T>(text);
    require(tree.has_value() == streamed.has_value());
    if (tree) {
        require(*tree == *streamed);
    } else {
        require(tree.error() == streamed.error());
    }
}

void all_readings_agree(std::string_view text) {
    readings_agree<Manifest>(text);
    readings_agree<Trim>(text);
    readings_agree<Scene>(text);
    readings_agree<std::vector<GuideStep>>(text);
    readings_agree<PresenterCues>(text);
    readings_agree<SoundEffects>(text);
    readings_agree<std::optional<AutoZoomSettings>>(text);
    readings_agree<Style>(text);
    readings_agree<CameraOverlay>(text);
    readings_agree<CameraClip>(text);
    readings_agree<std::vector<ScreenPart>>(text);
    readings_agree<std::vector<Caption>>(text);
    readings_agree<CaptionTypography>(text);
    readings_agree<InkStrokes>(text);
    readings_agree<std::vector<Graphic>>(text);
    readings_agree<std::vector<std::string>>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    all_readings_agree(text);
    auto strict = json::parse(text, json::ParseOptions{.reject_duplicate_keys = true});
    auto v = json::parse(text);
    if (!v) {
        require(!strict.has_value());
        return 0;
    }
    for (json::Layout layout : {json::Layout::Compact, json::Layout::Pretty}) {
        auto w1 = json::write(*v, layout);
        require(w1.has_value());
        auto v2 = json::parse(*w1);
        require(v2.has_value());
        require(*v2 == *v);
        require(json::write(*v2, layout).value() == *w1);
    }
    record_round_trip<Point>(*v);
    record_round_trip<ZoomKeyframe>(*v);
    record_round_trip<Trim>(*v);
    record_round_trip<Scene>(*v);
    record_round_trip<GuideStep>(*v);
    record_round_trip<std::vector<GuideStep>>(*v);
    record_round_trip<PresenterCues>(*v);
    record_round_trip<PresenterMode>(*v);
    record_round_trip<SoundEffects>(*v);
    record_round_trip<AutoZoomSettings>(*v);
    record_round_trip<ClickRegion>(*v);
    record_round_trip<Style>(*v);
    record_round_trip<CaptureQuality>(*v);
    record_round_trip<CameraBackground>(*v);
    record_round_trip<CameraOverlay>(*v);
    record_round_trip<CameraTrack>(*v);
    record_round_trip<CameraClip>(*v);
    record_round_trip<ScreenPart>(*v);
    record_round_trip<AudioTrack>(*v);
    record_round_trip<std::vector<Caption>>(*v);
    record_round_trip<CaptionPosition>(*v);
    record_round_trip<CaptionTypography>(*v);
    record_round_trip<std::vector<InkStroke>>(*v);
    record_round_trip<std::vector<Graphic>>(*v);
    // A background read with index tags writes and reads back by name.
    CameraBackground buffered;
    if (decode_buffered(*v, buffered)) {
        auto again = json::from_text<CameraBackground>(json::to_text(buffered).value());
        require(again.has_value() && *again == buffered);
    }
    return 0;
}
