#pragma once
// What the set-up sheet's drawing tests share: English for one case, the widget record read
// back by label, and windows of one colour.

#include "design_screen.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <string>
#include <vector>

namespace orvo::ui::testing {

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

// A window of the scene program filled with one colour ("RRGGBB") at "X,Y,W,H".
inline test_support::SceneWindow solid_window(std::string geometry, std::string title, const std::string& colour) {
    test_support::SceneWindow w;
    w.geometry = std::move(geometry);
    w.title = std::move(title);
    w.blocks = colour + "," + colour + "," + colour + "," + colour;
    return w;
}

inline const tk::AccessInfo* find(Screen& s, const std::string& label) { return s.find(label); }
inline std::vector<tk::AccessInfo> all_named(Screen& s, const std::string& label) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) out.push_back(a);
    return out;
}

}  // namespace orvo::ui::testing
