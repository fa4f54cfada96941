#pragma once
// What the set-up sheet's drawing tests share: English for one case, and the widget
// record read back by label.

#include "design_screen.hpp"
#include "orvo_i18n/text.hpp"

#include <string>
#include <vector>

namespace orvo::ui::testing {

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

inline const tk::AccessInfo* find(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) return &a;
    return nullptr;
}
inline std::vector<tk::AccessInfo> all_named(Screen& s, const std::string& label) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) out.push_back(a);
    return out;
}
inline tk::Vec2 middle(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }

}  // namespace orvo::ui::testing
