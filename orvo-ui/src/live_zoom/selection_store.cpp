#include "orvo_ui/live_zoom/selection_store.hpp"

#include <map>
#include <utility>

namespace orvo::ui::live_zoom {

namespace {
using Domain = std::map<std::string, DefaultsValue>;
std::map<std::string, Domain>& domains() {
    static std::map<std::string, Domain> all;
    return all;
}
}  // namespace

void set_volatile_domain(const std::string& domain, std::vector<std::pair<std::string, DefaultsValue>> keys) {
    Domain d;
    for (auto& [key, value] : keys) d[key] = std::move(value);
    domains()[domain] = std::move(d);
}

std::optional<DefaultsValue> volatile_value(const std::string& domain, const std::string& key) {
    const auto d = domains().find(domain);
    if (d == domains().end()) return std::nullopt;
    const auto v = d->second.find(key);
    if (v == d->second.end()) return std::nullopt;
    return v->second;
}

void remove_volatile_domain(const std::string& domain) { domains().erase(domain); }

}  // namespace orvo::ui::live_zoom
