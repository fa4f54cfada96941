#pragma once
// File dialogs behind one interface: the desktop's own (its FileChooser
// portal on the session bus, else zenity found on PATH) and a scripted
// stand-in that answers from a list, for tests of the code that asks.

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
    // Whether the last run failed because this desktop has no file chooser at all: the caller
    // then goes on without one (a typed path, a default place) and says so.
    virtual bool no_chooser() const { return false; }
};

// The desktop's FileChooser portal (org.freedesktop.portal.FileChooser): OpenFile, or SaveFile
// when saving, with the request's folder choice, filters and proposed place. The chosen local
// paths; none when the user cancelled; an error when no portal on the session bus answers.
std::expected<std::vector<std::filesystem::path>, std::string> portal_file_dialog(const FileDialogRequest& request);

// The desktop's own chooser: the FileChooser portal, else zenity where no portal answers; with
// neither, an error and no_chooser().
class DesktopFileDialog final : public FileDialog {
public:
    std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) override;
    bool no_chooser() const override { return no_chooser_; }

private:
    bool no_chooser_ = false;
};

// zenity --file-selection, looked up on PATH when it runs.
class ZenityFileDialog final : public FileDialog {
public:
    std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) override;
};

// The arguments zenity is given for a request (paths made absolute).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

// Answers each request with the next answer given to it (none: a cancel;
// no answers left: a cancel too) and keeps the requests it was asked; once
// told so, it stands for a desktop without any chooser instead.
class ScriptedFileDialogStandIn final : public FileDialog {
public:
    void answer(std::optional<std::vector<std::filesystem::path>> paths) { answers_.push_back(std::move(paths)); }
    void have_no_chooser() { no_chooser_ = true; }
    std::expected<std::vector<std::filesystem::path>, std::string> run(const FileDialogRequest& request) override;
    bool no_chooser() const override { return no_chooser_; }
    const std::vector<FileDialogRequest>& requests() const { return requests_; }

private:
    bool no_chooser_ = false;
    std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
    std::vector<FileDialogRequest> requests_;
};

}  // namespace orvo::platform
