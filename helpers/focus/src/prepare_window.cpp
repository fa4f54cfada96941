#include "prepare_window.hpp"

#include "arguments.hpp"

#include <algorithm>

namespace orvo::focus_helper {

int prepare_window(std::uint32_t window, std::int32_t owner, const PrepareDesk& desk) {
    const auto list = desk.window_list();
    if (!list) return kExitNotListed;
    std::vector<const ListedWindow*> own;
    for (const ListedWindow& w : *list) {
        if (w.pid == owner && w.layer == 0) own.push_back(&w);
    }
    if (own.empty()) return kExitNotListed;
    const auto target_it =
        std::find_if(own.begin(), own.end(), [&](const ListedWindow* w) { return w->number == window; });
    if (target_it == own.end() || !(*target_it)->bounds) return kExitNotListed;
    const ListedWindow& target = **target_it;
    const Rect bounds = *target.bounds;

    if (own.front()->number == window) return kExitDone;
    if (!desk.trusted()) return kExitRaiseNotTrusted;
    const auto accessible = desk.accessible_windows(owner);
    if (!accessible) return kExitAmbiguous;

    const std::string title = target.title.value_or("");
    std::vector<const ListedWindow*> look_alikes;
    for (const ListedWindow* w : own) {
        if (w->bounds && frames_match(*w->bounds, bounds)) look_alikes.push_back(w);
    }
    if (look_alikes.size() > 1) {
        const bool untitled = std::any_of(look_alikes.begin(), look_alikes.end(),
                                          [](const ListedWindow* w) { return w->title.value_or("").empty(); });
        if (untitled) return kExitAmbiguous;
        const auto same_title = std::count_if(look_alikes.begin(), look_alikes.end(),
                                              [&](const ListedWindow* w) { return w->title.value_or("") == title; });
        if (same_title != 1) return kExitAmbiguous;
    }

    std::size_t candidates = 0;
    for (const AccessibleWindow& a : *accessible) {
        if (!a.bounds || !frames_match(*a.bounds, bounds)) continue;
        const bool candidate = !title.empty() && !a.title.empty() ? title == a.title : look_alikes.size() == 1;
        if (candidate) ++candidates;
    }
    if (candidates != 1) return kExitAmbiguous;

    const auto frontmost = desk.frontmost_pid();
    if (!frontmost || *frontmost != desk.parent_pid) return kExitOtherFrontmost;
    if (!desk.raise(window)) return kExitAmbiguous;
    return kExitDone;
}

}  // namespace orvo::focus_helper
