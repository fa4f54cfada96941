#include "orvo_ui/finder.hpp"

#include "orvo_ui/toolkit/app.hpp"

#include <mutex>

namespace orvo::ui::finder {
namespace {

// The hand-over list: filled by the window's drop callback, emptied by the frame logic.
struct Parked {
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
};

Parked& parked() {
    static Parked p;
    return p;
}

}  // namespace

bool is_project_bundle(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty()) name = path.parent_path().filename();  // a folder written with its final "/"
    const std::string& text = name.native();
    constexpr std::string_view suffix = ".orvoplenk";
    if (text.size() <= suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

void receive(const std::vector<std::filesystem::path>& paths) {
    Parked& p = parked();
    std::lock_guard lock(p.mutex);
    for (const auto& path : paths)
        if (is_project_bundle(path)) p.paths.push_back(path);
}

void drain(std::deque<std::filesystem::path>& queue) {
    std::vector<std::filesystem::path> taken;
    {
        Parked& p = parked();
        std::lock_guard lock(p.mutex);
        taken.swap(p.paths);
    }
    for (auto& path : taken) queue.push_back(std::move(path));
}

std::vector<std::filesystem::path> pick_projects(platform::FileDialog& dialog, const std::string& title,
                                                 bool allow_multiple) {
    if (!tk::on_main_thread()) return {};
    auto chosen = dialog.run({.kind = platform::FileDialogKind::open_folders, .title = title, .multiple = allow_multiple,
                               .initial = std::nullopt, .filters = {}});
    if (!chosen) return {};
    std::vector<std::filesystem::path> projects;
    for (auto& path : *chosen)
        if (is_project_bundle(path)) projects.push_back(std::move(path));
    return projects;
}

}  // namespace orvo::ui::finder
