#pragma once
// File dialogs behind one interface: the desktop's own (zenity, found on
// PATH) and a scripted stand-in that answers from a list, for tests of the
// code that asks.

#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform {

enum class FileDialogKind { open_files, open_folders, save_file };

// A named group of shell patterns ("Projects", {"*.orvoplenk"}).
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::open_files;
    std::string title;
    bool multiple = false;                        // several items may be chosen (not when saving)
    std::optional<std::filesystem::path> initial; // the proposed file, or a folder to start in
    std::vector<FileFilter> filters;
    bool operator==(const FileDialogRequest&) const = default;
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Shows the dialog and waits for it: the chosen absolute paths, none when
    // the user cancelled; an error when no dialog could be shown.
    virtual std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) = 0;
};

// zenity --file-selection, looked up on PATH when it runs.
class ZenityFileDialog final : public FileDialog {
public:
    std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) override;
};

// The arguments zenity is given for a request (paths made absolute).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

// Answers each request with the next answer given to it (none: a cancel;
// no answers left: a cancel too) and keeps the requests it was asked.
class ScriptedFileDialogStandIn final : public FileDialog {
public:
    void answer(std::optional<std::vector<std::filesystem::path>> paths) { answers_.push_back(std::move(paths)); }
    std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) override;
    const std::vector<FileDialogRequest>& requests() const { return requests_; }

private:
    std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
    std::vector<FileDialogRequest> requests_;
};

}  // namespace orvo::platform
