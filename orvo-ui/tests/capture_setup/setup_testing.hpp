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

inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }
inline std::vector<tk::AccessInfo> all_named(Screen& s, const std::string& label) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) out.push_back(a);
    return out;
}

}  // namespace orvo::ui::testing
