#include "orvo_ui/capture_setup/source_choices.hpp"

#include "json_members.hpp"

#include <array>
#include <string_view>

namespace orvo::ui::capture_setup {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 3> kModeNames{"display", "window", "region"};
constexpr std::string_view kModeIndex = "variant index 0 <= i < 3";

template <class T>
json::Decoded decode_as(const json::Value& v, T& out) {
    return json::Codec<T>::decode(v, out);
}

}  // namespace

json::Decoded read_mode(const json::Value& v, json::TagForm form, Mode& out) {
    auto take = [&](std::string_view name, std::size_t offset) -> json::Decoded {
        for (std::size_t i = 0; i < kModeNames.size(); ++i) {
            if (kModeNames[i] == name) {
                out = static_cast<Mode>(i);
                return {};
            }
        }
        return std::unexpected(json::unknown_variant(offset, name, kModeNames));
    };
    if (v.is_string()) return take(v.as_string(), v.offset());
    if (v.is_object()) {
        const auto& members = v.members();
        if (members.size() != 1) return std::unexpected(json::invalid_value(v, "map with a single key"));
        if (auto r = take(members[0].key, members[0].key_offset); !r) return r;
        if (!members[0].value.is_null()) return std::unexpected(json::invalid_type(members[0].value, "unit"));
        return {};
    }
    if (form == json::TagForm::NameOrIndex) {
        if (v.is_number()) {
            std::uint64_t i = 0;
            if (!json::decode_unsigned(v, kModeNames.size() - 1, kModeIndex, i)) {
                return std::unexpected(json::invalid_value(v, kModeIndex));
            }
            out = static_cast<Mode>(i);
            return {};
        }
        return std::unexpected(json::invalid_type(v, "variant identifier"));
    }
    return std::unexpected(json::invalid_type(v, "enum Mode"));
}

void write_mode(json::Writer& w, Mode mode) {
    const auto i = static_cast<std::size_t>(mode);
    if (i >= kModeNames.size()) {
        json::fail_unknown_enum_value(w, "Mode");
        w.null();
        return;
    }
    w.string(kModeNames[i]);
}

namespace source_choices {

namespace {

constexpr std::array<std::string_view, 2> kRegionKeys{"display", "bounds"};
constexpr std::array<std::string_view, 3> kChoiceKeys{"display", "window", "region"};

// The array form: exactly `keys` values; too few and too many are refused.
json::Decoded check_length(const json::Value& v, std::size_t keys, std::string_view too_few) {
    const std::size_t n = v.items().size();
    if (n < keys) return std::unexpected(json::invalid_length(v.end_offset(), n, too_few));
    if (n > keys) return std::unexpected(json::invalid_length(v.end_offset(), n, json_members::kFewerElements));
    return {};
}

json::Decoded read_region_field(std::size_t i, const json::Value& v, SavedRegion& out) {
    return i == 0 ? decode_as(v, out.display) : decode_as(v, out.bounds);
}

json::Decoded read_choice_field(std::size_t i, const json::Value& v, SourceChoices& out) {
    switch (i) {
        case 0: return decode_as(v, out.display);
        case 1: return decode_as(v, out.window);
        default: return decode_as(v, out.region);
    }
}

}  // namespace

json::Decoded json_decode(const json::Value& v, SavedRegion& out) {
    out = SavedRegion{};
    if (v.is_array()) {
        if (auto r = check_length(v, 2, "struct SavedRegion with 2 elements"); !r) return r;
        for (std::size_t i = 0; i < 2; ++i) {
            if (auto r = read_region_field(i, v.items()[i], out); !r) return r;
        }
        return {};
    }
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct SavedRegion"));
    auto seen = json_members::read(v, kRegionKeys,
                                   [&](std::size_t i, const json::Value& x) { return read_region_field(i, x, out); });
    if (!seen) return std::unexpected(std::move(seen.error()));
    if ((*seen & 1U) == 0) return std::unexpected(json::missing_field(v.end_offset(), "display"));
    return {};
}

ORVO_JSON_READ_WHOLE(SavedRegion)

void json_encode(json::Writer& w, const SavedRegion& in) {
    w.begin_object();
    w.key("display");
    json::Codec<capture::SourceKey>::encode(w, in.display);
    w.key("bounds");
    json::Codec<std::optional<capture::Region>>::encode(w, in.bounds);
    w.end_object();
}

json::Decoded json_decode(const json::Value& v, SourceChoices& out) {
    out = SourceChoices{};
    if (v.is_array()) {
        if (auto r = check_length(v, 3, "struct SourceChoices"); !r) return r;
        for (std::size_t i = 0; i < 3; ++i) {
            if (auto r = read_choice_field(i, v.items()[i], out); !r) return r;
        }
        return {};
    }
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct SourceChoices"));
    auto seen = json_members::read(v, kChoiceKeys,
                                   [&](std::size_t i, const json::Value& x) { return read_choice_field(i, x, out); });
    if (!seen) return std::unexpected(std::move(seen.error()));
    return {};
}

ORVO_JSON_READ_WHOLE(SourceChoices)

void json_encode(json::Writer& w, const SourceChoices& in) {
    w.begin_object();
    w.key("display");
    json::Codec<std::optional<capture::SourceKey>>::encode(w, in.display);
    w.key("window");
    json::Codec<std::optional<capture::SourceKey>>::encode(w, in.window);
    w.key("region");
    json::Codec<std::optional<SavedRegion>>::encode(w, in.region);
    w.end_object();
}

namespace {

// Whether bounds fit a source of this size: at least 2 x 2 and inside it, without wrapping.
bool fits(const capture::Region& r, const capture::Source& source) {
    const std::uint64_t right = std::uint64_t(r.x) + r.width, bottom = std::uint64_t(r.y) + r.height;
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    return r.width >= 2 && r.height >= 2 && right <= kMax && bottom <= kMax && right <= source.width &&
           bottom <= source.height;
}

}  // namespace

std::optional<capture::Region> SourceChoices::select(Mode mode, const capture::Source& source) {
    switch (mode) {
    case Mode::display: display = source.key; return std::nullopt;
    case Mode::window: window = source.key; return std::nullopt;
    case Mode::region: break;
    }
    std::optional<capture::Region> kept;
    if (region && region->display == source.key && region->bounds && fits(*region->bounds, source)) kept = region->bounds;
    region = SavedRegion{source.key, kept};
    return kept;
}

std::optional<std::size_t> SourceChoices::resolve(Mode mode, const std::vector<capture::Source>& sources,
                                                  const std::vector<std::size_t>& visible) const {
    const capture::SourceKey* saved = nullptr;
    switch (mode) {
    case Mode::display: saved = display ? &*display : nullptr; break;
    case Mode::window: saved = window ? &*window : nullptr; break;
    case Mode::region: saved = region ? &region->display : nullptr; break;
    }
    if (saved == nullptr) return visible.empty() ? std::nullopt : std::optional<std::size_t>(visible.front());
    for (const std::size_t i : visible)
        if (i < sources.size() && sources[i].key == *saved) return i;
    return std::nullopt;
}

}  // namespace source_choices

}  // namespace orvo::ui::capture_setup
