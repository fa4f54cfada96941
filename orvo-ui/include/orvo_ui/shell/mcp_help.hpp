#pragma once
// The MCP set-up dialog: where the orvo-mcp server lives beside (or, in an
// application bundle, inside) the editor, the export file of a connection,
// and the two forms offered for copying: a Codex command line with every
// path quoted for a POSIX shell, and a JSON entry for other clients.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::ui::mcp_help {

enum class Client : std::uint8_t { Codex = 0, Json = 1 };

// The text in single quotes for a POSIX shell; each ' becomes '\''.
std::string quoted(std::string_view text);

// The orvo-mcp beside this executable (both lie in bin/, built or installed), else in the
// installed tree's libexec/orvoplenk (platform/own_parts.hpp); none unless it is a file.
std::optional<std::filesystem::path> find_server(const std::filesystem::path& executable);
// The lookup for the running program (/proc/self/exe).
std::optional<std::filesystem::path> find_own_server();

// The export file of a project folder: its stem followed by "-mcp.mp4" in the
// same parent; none for a path without a file name.
std::optional<std::filesystem::path> export_path(const std::filesystem::path& project);

// Why no copy text exists, or the text.
enum class Missing : std::uint8_t { Server, Project, NotUtf8 };
struct Details {
    std::optional<Missing> missing;
    std::optional<std::filesystem::path> export_file;  // once a project is set
    std::string text;                                  // when nothing is missing
};
Details connection_text(Client client, const std::optional<std::filesystem::path>& server,
                        const std::optional<std::filesystem::path>& project);

// The open dialog; nothing of it is stored.
struct Dialog {
    std::optional<std::filesystem::path> server;
    std::optional<std::filesystem::path> project;
    Client client = Client::Codex;
    bool copied = false;
    bool invalid_project = false;

    // For the open project's folder (not checked), or none; the server looked up.
    static Dialog create(std::optional<std::filesystem::path> project);
    // The folder the picker gave, validated; a cancelled picker changes nothing.
    void choose_project(const std::optional<std::filesystem::path>& picked);
    // Draws the connection part; the text to copy, or none.
    std::optional<std::string> connection_details(tk::Ui& ui);
    // Draws the sheet "mcp_setup"; true when it is to close. `pick` asks for a project folder.
    bool show(tk::Context& ctx, const std::function<std::optional<std::filesystem::path>()>& pick);

    // Where the last frame drew the copy button, and whether it was enabled.
    tk::Rect copy_button, codex_button, json_button;
    bool copy_enabled = false;
    std::string copy_label;
};

}  // namespace orvo::ui::mcp_help
