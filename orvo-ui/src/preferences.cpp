#include "orvo_ui/preferences.hpp"

#include "orvo_core/json.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <array>

namespace orvo::ui {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 3> kThemes = {"Dark", "Light", "System"};
constexpr std::array<std::string_view, 3> kLanguages = {"Auto", "English", "Ukrainian"};
constexpr std::array<std::string_view, 5> kKeys = {"appearance", "whisper_model", "speech_language", "keep_mini_panel",
                                                   "recent"};

template <class E, std::size_t N>
std::optional<E> identifier(const json::Value& v, const std::array<std::string_view, N>& names) {
    if (!v.is_string()) return std::nullopt;
    const auto it = std::find(names.begin(), names.end(), v.as_string());
    if (it == names.end()) return std::nullopt;
    return static_cast<E>(it - names.begin());
}

std::string wrong(std::string_view key) { return "invalid value for `" + std::string(key) + "`"; }

}  // namespace

std::string_view theme_name(tk::ThemePreference p) { return kThemes[static_cast<std::size_t>(p)]; }
std::string_view speech_language_name(SpeechLanguage l) { return kLanguages[static_cast<std::size_t>(l)]; }

void Preferences::remember(const std::string& folder) {
    if (!core::utf8::is_valid(folder)) return;
    std::erase(recent, folder);
    recent.insert(recent.begin(), folder);
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
}

std::expected<Preferences, std::string> decode_preferences(std::string_view text) {
    auto value = json::parse(text, {.reject_duplicate_keys = true});
    if (!value) return std::unexpected(value.error().message);
    if (!value->is_object()) return std::unexpected(std::string("the record is not an object"));
    Preferences p;
    for (const json::Member& m : value->members()) {
        const json::Value& v = m.value;
        if (m.key == "appearance") {
            auto t = identifier<tk::ThemePreference>(v, kThemes);
            if (!t) return std::unexpected(wrong(m.key));
            p.appearance = *t;
        } else if (m.key == "whisper_model") {
            if (v.is_null()) p.whisper_model.reset();
            else if (v.is_string()) p.whisper_model = v.as_string();
            else return std::unexpected(wrong(m.key));
        } else if (m.key == "speech_language") {
            auto l = identifier<SpeechLanguage>(v, kLanguages);
            if (!l) return std::unexpected(wrong(m.key));
            p.speech_language = *l;
        } else if (m.key == "keep_mini_panel") {
            if (!v.is_bool()) return std::unexpected(wrong(m.key));
            p.keep_mini_panel = v.as_bool();
        } else if (m.key == "recent") {
            if (!v.is_array()) return std::unexpected(wrong(m.key));
            p.recent.clear();
            for (const json::Value& item : v.items()) {
                if (!item.is_string()) return std::unexpected(wrong(m.key));
                p.recent.push_back(item.as_string());
            }
        }
        // Any other key is skipped with its value.
    }
    return p;
}

std::string encode_preferences(const Preferences& p) {
    json::Writer w;
    w.begin_object();
    w.key(kKeys[0]);
    w.string(theme_name(p.appearance));
    w.key(kKeys[1]);
    if (p.whisper_model) w.string(*p.whisper_model);
    else w.null();
    w.key(kKeys[2]);
    w.string(speech_language_name(p.speech_language));
    w.key(kKeys[3]);
    w.boolean(p.keep_mini_panel);
    w.key(kKeys[4]);
    w.begin_array();
    for (const auto& folder : p.recent) w.string(folder);
    w.end_array();
    w.end_object();
    // Every string put in is valid UTF-8 (remember() keeps it so), so the writer refuses nothing.
    auto text = std::move(w).finish();
    return text ? *text : std::string();
}

Preferences read_preferences(const tk::Store* store) {
    if (store == nullptr) return {};
    const auto text = store->get_string(std::string(kWorkspaceKey));
    if (!text) return {};
    auto p = decode_preferences(*text);
    return p ? *p : Preferences{};
}

void write_preferences(tk::Store& store, const Preferences& p) {
    std::string text = encode_preferences(p);
    // A record the writer refused keeps the old value.
    if (!text.empty()) store.set_string(std::string(kWorkspaceKey), std::move(text));
}

}  // namespace orvo::ui
