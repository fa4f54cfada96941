// The dialogs between the user and a change of the open project: the save
// conflict, the wait for an opening job, the unsaved-edits prompt, the
// stitch list and the recovery offer; and the movie import and stitch jobs.

#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/finder.hpp"
#include "orvo_ui/shell/recording.hpp"

#include "orvo_capture/import.hpp"
#include "orvo_capture/interrupted.hpp"
#include "orvo_capture/stitch.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_platform/thread_name.hpp"

#include "drawing.hpp"
#include "texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <ctime>
#include <sys/stat.h>

namespace orvo::ui::shell {

namespace {

constexpr Text kConflictTitle{"Проєкт змінився на диску", "Project changed on disk"};
constexpr Text kSaveCopy{"Зберегти копію правок", "Save a copy of my edits"};
constexpr Text kKeepEditing{"Продовжити монтаж", "Keep editing"};
constexpr Text kCopySaved{"Копію локального монтажу збережено у {}", "A copy of your local edits was saved to {}"};
constexpr Text kImportTitle{"Імпортувати відео…", "Import video…"};
constexpr Text kPreparing{"Готуємо відео для монтажу…", "Preparing video for editing…"};
constexpr Text kImportFailed{"Не вдалося імпортувати відео", "Video import failed"};
constexpr Text kSaveCurrent{"Зберегти поточний монтаж?", "Save the current edit?"};
constexpr Text kSaveAndRecord{"Зберегти й записати", "Save and record"};
constexpr Text kRecordWithout{"Записати без збереження", "Record without saving"};
constexpr Text kSaveChanges{"Зберегти зміни?", "Save changes?"};
constexpr Text kSave{"Зберегти", "Save"};
constexpr Text kDontSave{"Не зберігати", "Don’t save"};
constexpr Text kCancel{"Скасувати", "Cancel"};
constexpr Text kUnsavedBody{"У проєкті «{}» є незбережені правки.", "“{}” has unsaved changes."};
constexpr Text kRecordingOpens{"Після зупинки запису редактор відкриє новий проєкт.",
                               "The new recording will open in the editor when you stop."};
constexpr Text kStitchTitle{"Порядок проєктів", "Project order"};
constexpr Text kStitchBody{
    "Кожен проєкт стане сценою. Оформлення збережеться у відео, субтитри можна буде редагувати.",
    "Each project becomes a scene. Visual edits are rendered into the video and captions stay editable."};
constexpr Text kRemove{"Вилучити зі списку", "Remove from list"};
constexpr Text kMoveDown{"Перемістити нижче", "Move down"};
constexpr Text kMoveUp{"Перемістити вище", "Move up"};
constexpr Text kAddProject{"Додати проєкт…", "Add project…"};
constexpr Text kCreateProject{"Створити проєкт…", "Create project…"};
constexpr Text kRecoverTitle{"Відновити незбережений монтаж?", "Recover unsaved edits?"};
constexpr Text kRestore{"Відновити", "Restore"};
constexpr Text kLater{"Пізніше", "Later"};
constexpr Text kDeleteDraft{"Видалити чернетку", "Delete draft"};
constexpr Text kRecoverTakeTitle{"Відновити перерваний запис?", "Recover the interrupted recording?"};
constexpr Text kDeleteTake{"Видалити запис", "Delete recording"};
constexpr std::string_view kMissingProject = "missing project";

AppError error_of(std::string_view message) { return AppError{std::string(message), {}}; }

std::string text(const Text& t) { return std::string(t.get()); }

std::string name_of(const std::filesystem::path& p) { return core::utf8::lossy(p.filename().native()); }

// A footer button of plain text; its label joins the texts shown.
tk::Response plain_button(tk::Ui& row, const Text& label, std::vector<std::string>& shown) {
    shown.push_back(text(label));
    tk::Button b;
    b.content.push_back(tk::Atom::of_text(text(label), {}));
    b.min_size = {0, 30};
    return tk::button(row, std::move(b));
}

}  // namespace

bool Editor::sheet_header(tk::Ui& ui, std::uint16_t icon, const Text& title, bool closable, const std::string& name) {
    // Where the close button lands: at the end of the title row inside its 18-point margins.
    const tk::Vec2 at = ui.next_position();
    const float right = at.x + ui.max_width() - 18;
    if (closable) dialog_buttons[name + ".close"] = tk::Rect{{right - 32, at.y + 12}, {right, at.y + 42}};
    dialog_texts.push_back(text(title));
    return design::dialog::header(ui, design::Icon{icon}, text(title), closable);
}

tk::Response Editor::sheet_label(tk::Ui& ui, const std::string& line, std::optional<tk::FontId> font) {
    dialog_texts.push_back(line);
    // Wrapped at blanks to the sheet's width.
    tk::Response r;
    r.rect = design::wrapped_text(ui, line, std::move(font));
    r.label = line;
    r.enabled = ui.enabled();
    return r;
}

// ---- Opening jobs -----------------------------------------------------------

std::expected<LoadingJob, AppError> LoadingJob::start(std::string name,
                                                      std::function<std::expected<LocalClip::Loaded, AppError>()> work) {
    LoadingJob job;
    job.state = std::make_shared<State>();
    try {
        job.thread = std::thread([state = job.state, name = std::move(name), work = std::move(work)] {
            orvo::platform::set_current_thread_name(name);
            try {
                state->result = work();
            } catch (...) {
                state->panicked = true;
            }
            state->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    return job;
}

LoadingJob& LoadingJob::operator=(LoadingJob&& other) noexcept {
    if (this != &other) {
        if (thread.joinable()) thread.detach();
        state = std::move(other.state);
        thread = std::move(other.thread);
    }
    return *this;
}

// A job let go keeps running on its own; its result is dropped with its state.
LoadingJob::~LoadingJob() {
    if (thread.joinable()) thread.detach();
}

Result Editor::start_loading(std::string thread_name, std::function<std::expected<LocalClip::Loaded, AppError>()> work) {
    auto job = LoadingJob::start(std::move(thread_name), std::move(work));
    if (!job) return std::unexpected(std::move(job.error()));
    loading.reset();
    loading.emplace(std::move(*job));
    if (ctx) ctx->request_repaint();
    return {};
}

namespace {

// A dialog that could not be shown: the desktop's lack of any chooser said as such, with the way
// that works for `task`; any other failure as it came.
AppError chooser_error(const platform::FileDialog& dialog, const std::string& failure, ChooserTask task) {
    return error_of(dialog.no_chooser() ? no_file_chooser(task) : failure);
}

}  // namespace

Result Editor::import_movie() {
    if (!file_dialog) return {};
    platform::FileDialogRequest pick;
    pick.kind = platform::FileDialogKind::open_files;
    pick.title = text(kImportTitle);
    pick.filters.push_back({text(kImportTitle), {"*.mov", "*.mp4", "*.m4v"}});
    auto movies = file_dialog->run(pick);
    if (!movies) return std::unexpected(chooser_error(*file_dialog, movies.error(), ChooserTask::import_movie));
    if (movies->empty()) return {};
    const std::filesystem::path movie = movies->back();
    platform::FileDialogRequest save;
    save.kind = platform::FileDialogKind::save_file;
    save.title = text(kImportTitle);
    save.initial = std::filesystem::path(fmt::format("{}.orvoplenk", core::utf8::lossy(movie.stem().native())));
    // In the recordings folder, where new projects go (the dialog's own choice of folder
    // would be the working folder of the process).
    if (auto folder = defaults.capture.directory()) save.initial = *folder / *save.initial;
    auto targets = file_dialog->run(save);
    if (!targets) return std::unexpected(chooser_error(*file_dialog, targets.error(), ChooserTask::import_movie));
    if (targets->empty()) return {};
    const std::filesystem::path project = targets->back();
    playback.stop();
    return start_loading("orvo-import-movie", [movie, project]() -> std::expected<LocalClip::Loaded, AppError> {
        if (auto made = capture::import::import_video(movie, project); !made)
            return std::unexpected(capture::app_error(made.error()));
        return LocalClip::load(project);
    });
}

void append_stitch_folders(std::vector<std::filesystem::path>& list, const std::vector<std::filesystem::path>& picked) {
    for (const auto& p : picked) {
        if (list.size() >= kStitchLimit) break;
        list.push_back(p);
    }
}

// ---- The document modal -----------------------------------------------------

Result Editor::document_modal(tk::Context& c) {
    // 1.
    if (save_conflict) return conflict_dialog(c);
    // 2.
    if (loading) {
        if (loading->finished()) {
            LoadingJob job = std::move(*loading);
            loading.reset();
            if (job.thread.joinable()) job.thread.join();
            if (job.state->panicked || !job.state->result) return std::unexpected(error_of(kImportFailed.get()));
            auto loaded = std::move(*job.state->result);
            if (!loaded) return std::unexpected(std::move(loaded.error()));
            auto local = LocalClip::finish(std::move(*loaded), render_state);
            if (!local) return std::unexpected(std::move(local.error()));
            install_local_clip(std::move(*local));
            return {};
        }
        dialogs_shown.push_back("importing_movie");
        tk::show_modal(c, design::dialog::sheet("importing_movie", c), [&](tk::Ui& ui) {
            design::dialog::prepare(ui, 420);
            sheet_header(ui, 0xE0D0, kImportTitle, false, "importing_movie");
            design::dialog::body(ui, [&](tk::Ui& body) {
                body.horizontal([&](tk::Ui& row) {
                    const tk::Rect r = row.allocate({18, 18});
                    paint_spinner(row.painter(), c, r.center(), 18);
                    sheet_label(row, text(kPreparing));
                });
            });
        });
        c.request_repaint_after(0.1);
        return {};
    }
    // 3.1.
    if (pending_destination) {
        if (auto r = unsaved_prompt(c); !r) return r;
    }
    // 3.2.
    if (palette) {
        // Out of its field while it is drawn, so that the commands it lists are
        // enabled as they would be without it.
        Palette open = std::move(*palette);
        palette.reset();
        const Palette::Outcome outcome = open.show(c, [this](Command command) { return enabled(command); });
        if (!outcome.closed) palette = std::move(open);
        if (outcome.chosen) return run(*outcome.chosen);
    }
    // 3.3. The keyboard shortcut reference, then the About sheet.
    if (shortcut_groups) {
        dialogs_shown.push_back("keyboard");
        if (shortcuts::dialog(c, *shortcut_groups)) shortcut_groups.reset();
    }
    if (about_open) {
        dialogs_shown.push_back("about");
        if (window_menu::about_sheet(c)) about_open = false;
    }
    // 3.4.
    if (mcp_dialog) {
        if (mcp_dialog->show(c, [this] { return pick_project_folder(); })) mcp_dialog.reset();
    }
    return {};
}

Result Editor::conflict_dialog(tk::Context& c) {
    dialogs_shown.push_back("save-conflict");
    bool close = false, save_copy = false;
    const tk::ModalResponse modal = tk::show_modal(c, design::dialog::sheet("save-conflict", c), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, 480);
        close = sheet_header(ui, 0xE1FF, kConflictTitle, true, "conflict");
        design::dialog::body(ui, [&](tk::Ui& body) { sheet_label(body, text(texts::save_conflict)); });
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            dialog_texts.push_back(text(kSaveCopy));
            const tk::Response copy = design::Icon{0xE14D}.filled_action(text(kSaveCopy), kRecordColor, false).show(row);
            dialog_buttons["conflict.save_copy"] = copy.rect;
            save_copy = copy.clicked;
            const tk::Response keep = plain_button(row, kKeepEditing, dialog_texts);
            dialog_buttons["conflict.keep"] = keep.rect;
            close = close || keep.clicked;
        });
    });
    close = close || modal.should_close;
    if (save_copy) {
        if (!project_folder) return std::unexpected(error_of(texts::missing_project_folder));
        if (!clip) return std::unexpected(error_of(kMissingProject));
        auto written = clip->project.save_local_edits(project_folder->c_str());
        if (!written) return std::unexpected(core::app_error(written.error()));
        status = fmt::format(fmt::runtime(kCopySaved.get()), *written);
        close = true;
    }
    if (close) {
        save_conflict = false;
        pending_destination.reset();
    }
    return {};
}

Result Editor::unsaved_prompt(tk::Context& c) {
    dialogs_shown.push_back("unsaved");
    const bool record = pending_destination->kind == Destination::Kind::Record;
    enum class Answer { None, Cancel, Discard, Save } answer = Answer::None;
    const tk::ModalResponse modal = tk::show_modal(c, design::dialog::sheet("unsaved", c), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, 480);
        if (sheet_header(ui, 0xE14D, record ? kSaveCurrent : kSaveChanges, true, "unsaved"))
            answer = Answer::Cancel;
        design::dialog::body(ui, [&](tk::Ui& body) {
            if (clip) sheet_label(body, fmt::format(fmt::runtime(kUnsavedBody.get()), clip->name));
            if (record) sheet_label(body, text(kRecordingOpens), body.style().font(tk::kSmall));
        });
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            dialog_texts.push_back(text(record ? kSaveAndRecord : kSave));
            const tk::Response primary =
                design::Icon{0xE14D}.filled_action(text(record ? kSaveAndRecord : kSave), kRecordColor, false).show(row);
            dialog_buttons["unsaved.primary"] = primary.rect;
            if (primary.clicked) answer = Answer::Save;
            const tk::Response secondary = plain_button(row, record ? kRecordWithout : kDontSave, dialog_texts);
            dialog_buttons["unsaved.secondary"] = secondary.rect;
            if (secondary.clicked) answer = Answer::Discard;
            const tk::Response cancel = plain_button(row, kCancel, dialog_texts);
            dialog_buttons["unsaved.cancel"] = cancel.rect;
            if (cancel.clicked) answer = Answer::Cancel;
        });
    });
    if (answer == Answer::None && modal.should_close) answer = Answer::Cancel;
    switch (answer) {
        case Answer::None: return {};
        case Answer::Cancel: pending_destination.reset(); return {};
        case Answer::Save: {
            if (auto r = save_project(); !r) return r;
            Destination d = std::move(*pending_destination);
            pending_destination.reset();
            return go(std::move(d));
        }
        case Answer::Discard: {
            Destination d = std::move(*pending_destination);
            pending_destination.reset();
            const std::optional<std::filesystem::path> folder_before = project_folder;
            recovery::Recovery aside = std::move(recovery);
            recovery = recovery::Recovery(recovery_clock);
            Result gone = go(std::move(d));
            const bool left = project_folder != folder_before || quit_confirmed || !(clip && clip->dirty);
            if (gone && left) {
                if (auto r = aside.detach(true); !r) {
                    recovery = recovery::Recovery(recovery_clock);
                    return r;
                }
            }
            recovery = std::move(aside);
            return gone;
        }
    }
    return {};
}

// ---- Stitching --------------------------------------------------------------

Result Editor::stitch_dialog(tk::Context& c) {
    if (!stitch) return {};
    dialogs_shown.push_back("stitch_projects");
    std::vector<std::filesystem::path>& list = *stitch;
    bool close = false, create = false, add = false;
    std::optional<std::size_t> move_up, move_down, remove;
    const tk::ModalResponse modal = tk::show_modal(c, design::dialog::sheet("stitch_projects", c), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, 456);
        close = sheet_header(ui, 0xE29B, kStitchTitle, true, "stitch");
        design::dialog::body(ui, [&](tk::Ui& body) {
            sheet_label(body, text(kStitchBody));
            tk::ScrollArea area;
            area.id_salt = "stitch_list";
            area.max_height = std::clamp(c.viewport().inner_size.y - 220, 54.0f, 300.0f);
            tk::scroll_area(body, area, [&](tk::Ui& in) {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // Each row's buttons in an id scope of their own.
                    ImGui::PushID(int(i));
                    tk::Ui row = in.child_at(in.next_position(), in.available_width(), tk::Layout::RightToLeft, false, 30);
                    const auto id = std::to_string(i);
                    const tk::Response rm = design::Icon{0xE18E}.tool_button(row, text(kRemove), false, true);
                    const tk::Response down = design::Icon{0xE042}.tool_button(row, text(kMoveDown), false, i + 1 < list.size());
                    const tk::Response up = design::Icon{0xE04A}.tool_button(row, text(kMoveUp), false, i > 0);
                    // Icon-only buttons: their names go to assistive technology.
                    for (const auto& [r, name] : {std::pair{&rm, &kRemove}, {&down, &kMoveDown}, {&up, &kMoveUp}})
                        c.record_access({r->id, tk::AccessRole::Button, text(*name), false, std::nullopt, "", r->rect.min,
                                         r->rect.max, r->enabled});
                    dialog_buttons["stitch.remove." + id] = rm.rect;
                    dialog_buttons["stitch.down." + id] = down.rect;
                    dialog_buttons["stitch.up." + id] = up.rect;
                    if (rm.clicked) remove = i;
                    if (down.clicked && down.enabled) move_down = i;
                    if (up.clicked && up.enabled) move_up = i;
                    const std::string full = core::utf8::lossy(list[i].native());
                    tk::Ui name = row.child_at(row.next_position(), row.available_width(), tk::Layout::LeftToRight, false, 30);
                    tk::Response n = tk::label(name, tk::ellipsized_text(name, core::utf8::lossy(list[i].stem().native()),
                                                                         name.style().font(tk::kBody), name.max_width()));
                    n.on_hover_text(full);
                    row.take(name);
                    in.take(row);
                    ImGui::PopID();
                }
            });
            tk::Button b = design::Icon{0xE247}.button(text(kAddProject));
            b.enabled = list.size() < kStitchLimit;
            const tk::Response r = tk::button(body, std::move(b));
            dialog_buttons["stitch.add"] = r.rect;
            add = r.clicked && r.enabled;
        });
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            const tk::Response r = design::Icon{0xE29B}
                                       .filled_action(text(kCreateProject), kRecordColor, false)
                                       .show(row, list.size() >= capture::stitch::kMinProjects);
            dialog_buttons["stitch.create"] = r.rect;
            create = r.clicked && r.enabled;
        });
    });
    // Moves first, then the removal.
    if (move_up) std::swap(list[*move_up], list[*move_up - 1]);
    if (move_down) std::swap(list[*move_down], list[*move_down + 1]);
    if (remove && *remove < list.size()) list.erase(list.begin() + std::ptrdiff_t(*remove));
    if (add && file_dialog) {
        const auto picked = finder::pick_projects(*file_dialog, text(kAddProject), true);
        if (picked.empty() && file_dialog->no_chooser())
            return std::unexpected(error_of(no_file_chooser(ChooserTask::add_to_stitch)));
        append_stitch_folders(list, picked);
    }
    if (close || modal.should_close) {
        stitch.reset();
        return {};
    }
    if (create && file_dialog) {
        platform::FileDialogRequest save;
        save.kind = platform::FileDialogKind::save_file;
        save.title = text(kCreateProject);
        save.initial = std::filesystem::path("Montage.orvoplenk");
        auto chosen = file_dialog->run(save);
        if (!chosen) return std::unexpected(chooser_error(*file_dialog, chosen.error(), ChooserTask::add_to_stitch));
        if (chosen->empty()) return {};
        std::vector<std::filesystem::path> projects = std::move(*stitch);
        stitch.reset();
        playback.stop();
        const std::filesystem::path destination = chosen->back();
        return start_loading("orvo-stitch", [projects = std::move(projects), destination]()
                                                -> std::expected<LocalClip::Loaded, AppError> {
            if (auto made = capture::stitch::stitch(projects, destination); !made)
                return std::unexpected(capture::app_error(made.error()));
            return LocalClip::load(destination);
        });
    }
    return {};
}

// ---- The recovery offer -----------------------------------------------------

void Editor::offer_draft(tk::Context& c) {
    if (recovery.offers.empty()) return;
    if (clip && clip->dirty) return;
    const recovery::Offer& offer = recovery.offers.back();
    struct stat st {};
    if (::stat(offer.slot.draft_path().c_str(), &st) != 0) {
        status = core::app_error(std::error_code(errno, std::generic_category())).text();
        return;
    }
    std::tm local{};
    char when[32] = {};
    if (!::localtime_r(&st.st_mtime, &local) || std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) == 0) {
        status = core::app_error(std::error_code(EOVERFLOW, std::generic_category())).text();
        return;
    }
    dialogs_shown.push_back("recover-edits");
    offer_time = when;
    std::optional<OfferAnswer> answer;
    tk::show_modal(c, design::dialog::sheet("recover-edits", c), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, 480);
        if (sheet_header(ui, 0xE2A1, kRecoverTitle, true, "offer")) answer = OfferAnswer::Later;
        design::dialog::body(ui, [&](tk::Ui& body) {
            sheet_label(body, name_of(offer.folder));
            sheet_label(body, when, body.style().font(tk::kSmall));
        });
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            dialog_texts.push_back(text(kRestore));
            const tk::Response restore = design::Icon{0xE2A1}.filled_action(text(kRestore), kRecordColor, false).show(row);
            dialog_buttons["offer.restore"] = restore.rect;
            if (restore.clicked) answer = OfferAnswer::Restore;
            const tk::Response later = plain_button(row, kLater, dialog_texts);
            dialog_buttons["offer.later"] = later.rect;
            if (later.clicked) answer = OfferAnswer::Later;
            const tk::Response del = plain_button(row, kDeleteDraft, dialog_texts);
            dialog_buttons["offer.delete"] = del.rect;
            if (del.clicked) answer = OfferAnswer::Delete;
        });
    });
    // Dismissing the sheet gives no answer: the offer stays.
    if (answer) {
        if (auto r = answer_offer(*answer); !r) status = status_text(r.error());
    }
}

Result Editor::answer_offer(OfferAnswer answer) {
    if (recovery.offers.empty()) return {};
    switch (answer) {
        case OfferAnswer::Later: recovery.offers.pop_back(); return {};
        case OfferAnswer::Delete:
            if (auto r = recovery.offers.back().slot.remove(); !r) return r;
            recovery.offers.pop_back();
            return {};
        case OfferAnswer::Restore: break;
    }
    auto draft = recovery.offers.back().slot.read();
    if (!draft) return std::unexpected(std::move(draft.error()));
    auto local = LocalClip::open(draft->folder, render_state);
    if (!local) return std::unexpected(std::move(local.error()));
    if (local->clip.project.revision && *local->clip.project.revision == draft->base) {
        // The project is as the edits found it: they go back in place.
        auto text = draft->manifest.to_json(core::json::Layout::Pretty);
        if (!text) return std::unexpected(error_of(text.error().message));
        auto manifest = core::Manifest::parse(*text);
        if (!manifest) return std::unexpected(core::app_error(manifest.error()));
        if (auto r = local->clip.recover_edits(*manifest); !r) return r;
        install_local_clip(std::move(*local));
        recovery::Offer offer = std::move(recovery.offers.back());
        recovery.offers.pop_back();
        recovery.live.emplace(std::move(offer.slot));
        return {};
    }
    auto copy = recovery::recover_copy(*draft, local->clip.project);
    if (!copy) return std::unexpected(std::move(copy.error()));
    if (auto r = open(*copy); !r) return r;
    status = text(texts::recovered_copy);
    if (auto r = recovery.offers.back().slot.remove(); !r) return r;
    recovery.offers.pop_back();
    return {};
}

// ---- The offer of a recording cut short ---------------------------------------

void Editor::offer_take(tk::Context& c) {
    if (interrupted_takes.empty() || !recovery.offers.empty()) return;
    if (clip && clip->dirty) return;
    const std::filesystem::path& folder = interrupted_takes.back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        interrupted_takes.pop_back();
        return;
    }
    std::tm local{};
    char when[32] = {};
    if (!::localtime_r(&st.st_mtime, &local) || std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) == 0) when[0] = 0;
    dialogs_shown.push_back("recover-take");
    std::optional<OfferAnswer> answer;
    tk::show_modal(c, design::dialog::sheet("recover-take", c), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, 480);
        if (sheet_header(ui, 0xE2A1, kRecoverTakeTitle, true, "take-offer")) answer = OfferAnswer::Later;
        design::dialog::body(ui, [&](tk::Ui& body) {
            sheet_label(body, folder.string());
            sheet_label(body, when, body.style().font(tk::kSmall));
        });
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            dialog_texts.push_back(text(kRestore));
            const tk::Response restore = design::Icon{0xE2A1}.filled_action(text(kRestore), kRecordColor, false).show(row);
            dialog_buttons["take-offer.restore"] = restore.rect;
            if (restore.clicked) answer = OfferAnswer::Restore;
            const tk::Response later = plain_button(row, kLater, dialog_texts);
            dialog_buttons["take-offer.later"] = later.rect;
            if (later.clicked) answer = OfferAnswer::Later;
            const tk::Response del = plain_button(row, kDeleteTake, dialog_texts);
            dialog_buttons["take-offer.delete"] = del.rect;
            if (del.clicked) answer = OfferAnswer::Delete;
        });
    });
    // Dismissing the sheet gives no answer: the offer stays.
    if (answer) {
        if (auto r = answer_take_offer(*answer); !r) status = status_text(r.error());
    }
}

Result Editor::answer_take_offer(OfferAnswer answer) {
    if (interrupted_takes.empty()) return {};
    const std::filesystem::path folder = interrupted_takes.back();
    switch (answer) {
        case OfferAnswer::Later: interrupted_takes.pop_back(); return {};
        case OfferAnswer::Delete: {
            interrupted_takes.pop_back();
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            if (ec) return std::unexpected(core::app_error(ec));
            return {};
        }
        case OfferAnswer::Restore: break;
    }
    // Left in the list when it fails: the note names the folder, and Delete still removes it.
    const auto recordings = defaults.capture.existing_directory();
    const std::filesystem::path beside = recordings ? *recordings : folder.parent_path();
    auto project = capture::interrupted::recover_folder(folder, beside / bundle_name());
    if (!project) {
        capture::interrupted::Outcome outcome;
        outcome.folder = folder;
        outcome.error = std::move(project.error());
        status = outcome.note();
        return {};
    }
    interrupted_takes.pop_back();
    return open(*project);
}

}  // namespace orvo::ui::shell
