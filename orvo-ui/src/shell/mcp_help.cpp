// The MCP set-up dialog's server lookup and connection texts.

#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/shell/mcp_help.hpp"

#include "orvo_core/json.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_platform/own_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace orvo::ui::mcp_help {

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::optional<std::filesystem::path> find_server(const std::filesystem::path& executable) {
    return platform::find_part(executable, "orvo-mcp", platform::PartKind::Program);
}

std::optional<std::filesystem::path> find_own_server() {
    const auto self = platform::own_executable();
    if (!self || self->empty()) return std::nullopt;
    return find_server(*self);
}

std::optional<std::filesystem::path> export_path(const std::filesystem::path& project) {
    if (!project.has_filename()) return std::nullopt;
    std::filesystem::path out = project;
    out.replace_filename(project.stem().string() + "-mcp.mp4");
    return out;
}

Details connection_text(Client client, const std::optional<std::filesystem::path>& server,
                        const std::optional<std::filesystem::path>& project) {
    Details d;
    if (!server) {
        d.missing = Missing::Server;
        return d;
    }
    const auto out = project ? export_path(*project) : std::nullopt;
    if (!out) {
        d.missing = Missing::Project;
        return d;
    }
    d.export_file = out;
    const std::string s = server->string(), p = project->string(), e = out->string();
    if (!core::utf8::is_valid(s) || !core::utf8::is_valid(p) || !core::utf8::is_valid(e)) {
        d.missing = Missing::NotUtf8;
        return d;
    }
    if (client == Client::Codex) {
        d.text = fmt::format("codex mcp add orvoplenk -- {} --project {} --out {}", mcp_help::quoted(s), mcp_help::quoted(p), mcp_help::quoted(e));
        return d;
    }
    using core::json::Value;
    Value args = Value::array({Value::string("--project"), Value::string(p), Value::string("--out"), Value::string(e)});
    // Keys in alphabetical order within each object.
    Value entry = Value::object({{"args", 0, std::move(args)}, {"command", 0, Value::string(s)}});
    Value servers = Value::object({{"orvoplenk", 0, std::move(entry)}});
    Value root = Value::object({{"mcpServers", 0, std::move(servers)}});
    auto text = core::json::write(root, core::json::Layout::Pretty);
    // Valid UTF-8 strings at depth three always write.
    if (!text) {
        d.missing = Missing::NotUtf8;
        return d;
    }
    d.text = std::move(*text);
    return d;
}

}  // namespace orvo::ui::mcp_help

// ---- The dialog ----------------------------------------------------------------

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/layout.hpp"
#include "drawing.hpp"

namespace orvo::ui::mcp_help {

namespace {

constexpr float kWidth = 520;
constexpr Text kTitle{"Підключення MCP", "MCP setup"};
constexpr Text kIntro{
    "Через MCP можна попросити асистента переглянути сцени, змонтувати відео й експортувати результат. Кожне "
    "підключення працює з одним збереженим проєктом OrvoPlenk.",
    "With MCP, you can ask an assistant to inspect scenes, edit your video and export the result. Each connection "
    "works with one saved OrvoPlenk project."};
constexpr Text kProject{"Проєкт", "Project"};
constexpr Text kChoose{"Вибрати проєкт…", "Choose project…"};
constexpr Text kNoProject{"Виберіть проєкт .orvoplenk для підключення.", "Choose a .orvoplenk project to connect."};
constexpr Text kNotAProject{"Виберіть папку проєкту OrvoPlenk із файлом project.json.",
                            "Choose a OrvoPlenk project folder containing project.json."};
constexpr Text kCodex{"Codex", "Codex"};
constexpr Text kOther{"Інші клієнти (JSON)", "Other clients (JSON)"};
constexpr Text kCodexHow{"Скопіюйте команду, виконайте її в терміналі та відкрийте новий чат у Codex.",
                         "Copy the command, run it in your terminal, then open a new chat in Codex."};
constexpr Text kOtherHow{"Додайте запис orvoplenk у розділ mcpServers конфігурації вашого клієнта й перезапустіть його.",
                         "Add the orvoplenk entry to the mcpServers section of your client’s configuration, then "
                         "restart the client."};
constexpr Text kServerMissing{
    "Сервер orvo-mcp не знайдено. Відкрийте повну збірку OrvoPlenk або зберіть orvo-mcp поруч із orvo-ui.",
    "The orvo-mcp server is missing. Open the packaged OrvoPlenk app or build orvo-mcp alongside orvo-ui."};
constexpr Text kExportFile{"Файл експорту", "Export file"};
constexpr Text kNotUtf8{"Шляхи до сервера, проєкту й файлу експорту мають бути у форматі UTF-8.",
                        "The server, project and export paths must use UTF-8."};
constexpr Text kViewConfig{"Переглянути конфігурацію", "View configuration"};
constexpr Text kTryHeading{"Перший запит до асистента", "Try asking your assistant"};
constexpr Text kTry{"«Покажи список сцен і кадр на першій секунді відео».",
                    "“Show me the scene list and a frame one second into the video.”"};
constexpr Text kCopyCommand{"Скопіювати команду", "Copy command"};
constexpr Text kCopyJson{"Скопіювати JSON", "Copy JSON"};
constexpr Text kCopied{"Скопійовано", "Copied"};

void weak(tk::Ui& ui, const Text& text) { design::wrapped_text(ui, std::string(text.get()), {}, ui.visuals().weak_text()); }

}  // namespace

Dialog Dialog::create(std::optional<std::filesystem::path> project) {
    Dialog d;
    d.server = find_own_server();
    d.project = std::move(project);
    return d;
}

void Dialog::choose_project(const std::optional<std::filesystem::path>& picked) {
    if (!picked) return;
    copied = false;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(*picked, ec);
    if (ec || !std::filesystem::is_regular_file(folder / "project.json", ec)) {
        project.reset();
        invalid_project = true;
        return;
    }
    project = folder;
    invalid_project = false;
}

std::optional<std::string> Dialog::connection_details(tk::Ui& ui) {
    Details d = connection_text(client, server, project);
    if (d.missing == Missing::Server) {
        weak(ui, kServerMissing);
        return std::nullopt;
    }
    if (!d.export_file) return std::nullopt;
    tk::label(ui, std::string(kExportFile.get()));
    design::wrapped_text(ui, core::utf8::lossy(d.export_file->string()));
    if (d.missing) {
        weak(ui, kNotUtf8);
        return std::nullopt;
    }
    design::disclosure(ui, kViewConfig, "mcp_config", false, [&](tk::Ui& inner) {
        // Line by line, with its indentation; a line wider than the sheet wrapped at blanks.
        const tk::FontId mono = inner.style().font(tk::kMono);
        for (std::size_t at = 0; at <= d.text.size();) {
            const std::size_t end = std::min(d.text.find('\n', at), d.text.size());
            const std::string line = d.text.substr(at, end - at);
            if (inner.text_size(line, mono).x <= inner.available_width()) {
                tk::label(inner, line, mono);
            } else {
                design::wrapped_text(inner, line, mono);
            }
            at = end + 1;
        }
    });
    return std::move(d.text);
}

bool Dialog::show(tk::Context& ctx, const std::function<std::optional<std::filesystem::path>()>& pick) {
    bool close_clicked = false;
    std::optional<std::string> text;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("mcp_setup", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, kWidth);
        close_clicked = design::dialog::header(ui, design::Icon{0xE529}, std::string(kTitle.get()), true);
        design::dialog::body(ui, [&](tk::Ui& body) {
            tk::ScrollArea area;
            area.id_salt = "mcp_body";
            area.max_height = std::clamp(ctx.viewport().inner_size.y - 154, 60.0f, 500.0f);
            tk::scroll_area(body, area, [&](tk::Ui& in) {
                design::wrapped_text(in, std::string(kIntro.get()));
                tk::separator(in);
                bool choose = false;
                in.horizontal([&](tk::Ui& row) {
                    tk::label(row, std::string(kProject.get()), row.style().font(tk::kHeading));
                    choose = tk::button(row, design::Icon{0xE247}.button(std::string(kChoose.get()))).clicked;
                });
                if (choose) choose_project(pick());
                if (project) {
                    tk::label(in, core::utf8::lossy(project->string()));
                } else {
                    weak(in, invalid_project ? kNotAProject : kNoProject);
                }
                tk::separator(in);
                const Client before = client;
                in.horizontal([&](tk::Ui& row) {
                    for (const auto& [value, label] : {std::pair{Client::Codex, &kCodex}, std::pair{Client::Json, &kOther}}) {
                        tk::Button b;
                        b.content.push_back(tk::Atom::of_text(std::string(label->get()), {}));
                        b.selected = client == value;
                        b.frame_when_inactive = false;
                        b.id_salt = value == Client::Codex ? "mcp_client_codex" : "mcp_client_json";
                        const tk::Response r = tk::button(row, std::move(b));
                        (value == Client::Codex ? codex_button : json_button) = r.rect;
                        if (r.clicked) client = value;
                    }
                });
                if (client != before) copied = false;
                design::wrapped_text(in, std::string((client == Client::Codex ? kCodexHow : kOtherHow).get()));
                text = connection_details(in);
                tk::separator(in);
                weak(in, kTryHeading);
                design::wrapped_text(in, std::string(kTry.get()));
            });
        });
        tk::separator(ui);
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            const design::Icon icon{copied ? std::uint16_t(0xE06C) : std::uint16_t(0xE284)};
            copy_label = std::string(copied ? kCopied.get() : client == Client::Json ? kCopyJson.get() : kCopyCommand.get());
            copy_enabled = text.has_value();
            const tk::Response r = icon.filled_action(copy_label, shell::kRecordColor, false).show(row, copy_enabled);
            copy_button = r.rect;
            if (r.clicked && text) {
                ctx.copy_text(*text);
                copied = true;
            }
        });
    });
    return close_clicked || modal.should_close;
}

}  // namespace orvo::ui::mcp_help
