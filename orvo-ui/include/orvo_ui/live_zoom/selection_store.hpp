#pragma once
// Volatile user defaults of the process: named domains of keyed values that
// live only while the process runs. The live-zoom selection crosses from its
// window to the panel logic through one of them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::ui::live_zoom {

struct DefaultsValue {
    std::variant<std::monostate, double, std::string, std::vector<DefaultsValue>> value;
};

// Sets a domain to exactly these keys (replacing what it held); main thread only.
void set_volatile_domain(const std::string& domain, std::vector<std::pair<std::string, DefaultsValue>> keys);
// A key's value; none when the domain or the key is absent.
std::optional<DefaultsValue> volatile_value(const std::string& domain, const std::string& key);
void remove_volatile_domain(const std::string& domain);

}  // namespace orvo::ui::live_zoom
