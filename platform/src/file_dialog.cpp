#include "orvo_platform/file_dialog.hpp"

#include "desktop_child.hpp"

#include <fmt/format.h>

namespace orvo::platform {

std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"--file-selection", "--title=" + request.title};
    if (request.kind == FileDialogKind::open_folders) args.emplace_back("--directory");
    if (request.kind == FileDialogKind::save_file) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    } else if (request.multiple) {
        // One chosen path a line.
        args.emplace_back("--multiple");
        args.emplace_back("--separator=\n");
    }
    if (request.initial) {
        std::error_code ec;
        auto path = std::filesystem::absolute(*request.initial, ec);
        if (!ec) args.push_back("--filename=" + path.string());
    }
    for (const auto& filter : request.filters) {
        std::string text = filter.name + " |";
        for (const auto& pattern : filter.patterns) text += " " + pattern;
        args.push_back("--file-filter=" + text);
    }
    return args;
}

std::expected<std::vector<std::filesystem::path>, std::string> ZenityFileDialog::run(const FileDialogRequest& request) {
    auto done = desktop::run_piped("zenity", zenity_arguments(request), {}, desktop::Output::keep);
    if (!done) return std::unexpected(done.error());
    // zenity exits 1 when the dialog is cancelled or closed.
    if (done->status.code == 1) return std::vector<std::filesystem::path>();
    if (!done->status.success()) return std::unexpected(fmt::format("zenity failed (status {})", done->status.code));
    std::vector<std::filesystem::path> paths;
    std::string_view rest = done->out;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::filesystem::path path(rest.substr(0, end));
        if (path.is_absolute()) paths.push_back(path);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return paths;
}

std::expected<std::vector<std::filesystem::path>, std::string> ScriptedFileDialogStandIn::run(
    const FileDialogRequest& request) {
    requests_.push_back(request);
    if (no_chooser_) return std::unexpected(std::string("no file chooser (stand-in)"));
    if (answers_.empty()) return std::vector<std::filesystem::path>();
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next.value_or(std::vector<std::filesystem::path>());
}

}  // namespace orvo::platform
