#include "orvo_capture/snapshot.hpp"

#include <algorithm>

namespace orvo::capture {

const SnapshotDisplay* Snapshot::display(std::uint32_t id) const {
    auto it = std::find_if(displays.begin(), displays.end(), [&](const SnapshotDisplay& d) { return d.id == id; });
    return it == displays.end() ? nullptr : &*it;
}

const SnapshotApplication* Snapshot::application(std::int32_t pid) const {
    auto it = std::find_if(applications.begin(), applications.end(),
                           [&](const SnapshotApplication& a) { return a.pid == pid; });
    return it == applications.end() ? nullptr : &*it;
}

const SnapshotWindow* Snapshot::window(std::uint32_t number) const {
    auto it = std::find_if(windows.begin(), windows.end(), [&](const SnapshotWindow& w) { return w.number == number; });
    return it == windows.end() ? nullptr : &*it;
}

}  // namespace orvo::capture
