// The JSON form of the key bindings (the "shortcuts" member of settings.json).

#include "orvo_ui/bindings/bindings.hpp"

#include <array>

namespace orvo::core::json {

template <>
struct Codec<ui::tk::Key> {
    static const auto& table() {
        static const auto names = [] {
            std::array<std::string_view, ui::tk::kKeyCount> out{};
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = ui::tk::key_name(static_cast<ui::tk::Key>(i));
            return out;
        }();
        static const Enumeration<ui::tk::Key, ui::tk::kKeyCount> enumeration("Key", names);
        return enumeration;
    }
    static Decoded decode(const Value& v, ui::tk::Key& out) { return table().decode(v, out); }
    static void encode(Writer& w, ui::tk::Key key) { table().encode(w, key); }
};

// The overrides: an object of action names in action order, each a chord or
// null; of a name given twice the later value wins.
template <>
struct Codec<ui::Overrides> {
    static const std::array<std::string_view, ui::kActionCount>& names() {
        static const auto out = [] {
            std::array<std::string_view, ui::kActionCount> n{};
            for (std::size_t i = 0; i < n.size(); ++i) n[i] = ui::action_name(static_cast<ui::Action>(i));
            return n;
        }();
        return out;
    }
    static Decoded decode(const Value& v, ui::Overrides& out) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        out.clear();
        for (const Member& m : v.members()) {
            const auto action = ui::action_from_name(m.key);
            if (!action) return std::unexpected(unknown_variant(m.key_offset, m.key, names()));
            std::optional<ui::Chord> chord;
            if (auto r = Codec<std::optional<ui::Chord>>::decode(m.value, chord); !r) return r;
            out.insert_or_assign(*action, chord);
        }
        return {};
    }
    static void encode(Writer& w, const ui::Overrides& overrides) {
        w.begin_object();
        for (const auto& [action, chord] : overrides) {
            w.key(ui::action_name(action));
            Codec<std::optional<ui::Chord>>::encode(w, chord);
        }
        w.end_object();
    }
};

}  // namespace orvo::core::json

namespace orvo::ui {

namespace json = core::json;

ORVO_JSON_DEFINE(Chord, json::record<Chord>("Chord",
    json::required("mods", &Chord::mods),
    json::required("key", &Chord::key)).skip_unknown_keys())

ORVO_JSON_DEFINE(Bindings, json::record<Bindings>("Bindings",
    json::defaulted("commands", &Bindings::commands),
    json::defaulted("recording", &Bindings::recording),
    json::defaulted("shape", &Bindings::shape),
    json::defaulted("zoom_area", &Bindings::zoom_area)).skip_unknown_keys())

}  // namespace orvo::ui
