// The onboarding tour's record, walk, texts and progress.

#include "orvo_ui/shell/onboarding.hpp"

#include "orvo_ui/design/icon.hpp"

#include "texts.hpp"
#include "drawing.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

namespace orvo::ui::shell {

namespace {

constexpr std::array<std::uint64_t, kTourSteps> kWalk{1, 7, 2, 3, 4, 8, 5, 9, 6};
struct StepText {
    std::uint16_t icon;
    Text title;
    Text body;
};

const StepText& step_text(std::uint64_t id) {
    static const std::array<StepText, kTourSteps> steps{{
        {0xE000, {"Перші кроки в OrvoPlenk", "Get to know OrvoPlenk"},
         {"Спершу спробуйте керувати курсором і малювати в навчальному полі. Далі можна записати власний приклад на "
          "цьому комп’ютері або перейти до монтажу.",
          "First, practise using the pointer and drawing on a pad. Then make your own recording on this computer or go "
          "straight to editing."}},
        {0xE345, {"Що потрапить у запис?", "What do you want to record?"},
         {"Для практики виберіть, що знімати. Якщо ввімкнути вебкамеру, з’явиться її прев’ю. Мікрофон і системний "
          "звук можна вибрати окремо. Якщо пропустите запис і проєкту ще немає, OrvoPlenk створить навчальний кліп у "
          "папці записів.",
          "Choose what to capture for your practice take. Enabling the webcam shows a preview. Choose microphone and "
          "system audio separately. If you skip recording with no project open, OrvoPlenk creates a sample in your "
          "recordings folder."}},
        {0xE13C, {"Перегляньте кліп по кадрах", "Find the right frame"},
         {"Натисніть пробіл, щоб переглянути кліп зі звуком. Зупиніть його ще одним натисканням. Стрілками перейдіть "
          "на один кадр назад або вперед.",
          "Press Space to play the clip with audio. Press it again to pause. Use the arrow keys to step a frame "
          "backward or forward."}},
        {0xE14E, {"Зберіть сцени на таймлайні", "Edit scenes on the timeline"},
         {"Клацніть посеред сцени й натисніть ножиці. На стику сцен виберіть перехід і перегляньте його. Потягніть "
          "край сцени для обрізки. Скасувати зміну можна стрілкою «Назад».",
          "Click midway through a scene and select the scissors. Choose a transition at the cut and preview it. Drag "
          "a scene edge to trim. Use Undo to reverse an edit."}},
        {0xE431, {"Налаштуйте вигляд кадру", "Style the frame"},
         {"У «Зумі» виберіть ключ наближення. Спробуйте колір фону, а потім виберіть розмиття, стрілку чи текст над "
          "прев’ю й розмістіть елемент мишею.",
          "Select a zoom key in Zoom. Try a canvas color, then select blur, an arrow or text above the preview and "
          "place it with the pointer."}},
        {0xE19E, {"Експортуйте готове відео", "Export the finished edit"},
         {"Натисніть «Експорт», порівняйте розмір MP4 і GIF та виберіть потрібний формат. Для сторінки з плеєром "
          "виберіть «Сторінка перегляду». Команди монтажу через асистента є у «Проєкт → Інструменти й довідка → "
          "Підключення MCP».",
          "Open Export to compare MP4 and GIF size estimates and choose a format. Choose Review page for a player "
          "page. To edit with an assistant, open Project → Tools & help → MCP setup."}},
        {0xE002, {"Спробуйте рух, кліки й малювання", "Try moving, clicking and drawing"},
         {"Це поле для вправ. Екран, камера й мікрофон тут не записуються.",
          "This is a practice pad. It does not record your screen, camera or microphone."}},
        {0xE55A, {"Перевірте доріжки запису", "Explore the recording tracks"},
         {"На таймлайні вимкніть і знову ввімкніть доріжку. Якщо записували камеру, змініть її розмір, позицію чи "
          "фон. На звуковій доріжці перевірте форму хвилі й гучність. Штрихи Option можна вибирати окремо.",
          "Toggle a track off and on in the timeline. If you recorded a camera, try its size, position or background. "
          "Check an audio waveform and adjust its volume. Option strokes can be selected individually."}},
        {0xE198, {"Субтитри", "Captions"},
         {"Відкрийте субтитри, щоб додати репліку в позиції відтворення й вибрати її стиль. У «Кроках» додайте "
          "поточний кадр з поясненням для покрокової інструкції.",
          "Open Captions to add a line at the playhead and choose its style. In Steps, add the current frame and a "
          "description for a step-by-step guide."}},
    }};
    return steps[(id >= 1 && id <= kTourSteps ? id : 1) - 1];
}

}  // namespace

std::int64_t TourProgress::stored() const {
    switch (kind) {
        case Kind::Fresh: return 0;
        case Kind::At: return std::int64_t(step);
        case Kind::Done: return -1;
    }
    return 0;
}

bool in_editor_step(std::uint64_t id) {
    return id == 3 || id == 4 || id == 5 || id == 6 || id == 8 || id == 9;
}

std::uint64_t tour_position(std::uint64_t id) {
    for (std::size_t i = 0; i < kWalk.size(); ++i)
        if (kWalk[i] == id) return i + 1;
    return 0;
}

std::optional<std::uint64_t> tour_previous(std::uint64_t id) {
    const std::uint64_t p = tour_position(id);
    if (p <= 1) return std::nullopt;
    return kWalk[p - 2];
}

std::optional<std::uint64_t> tour_following(std::uint64_t id) {
    const std::uint64_t p = tour_position(id);
    if (p == 0 || p >= kWalk.size()) return std::nullopt;
    return kWalk[p];
}

std::uint16_t tour_icon(std::uint64_t id) { return step_text(id).icon; }
std::string tour_title(std::uint64_t id) { return std::string(step_text(id).title.get()); }
std::string tour_body(std::uint64_t id) { return std::string(step_text(id).body.get()); }
const Text& tour_body_text(std::uint64_t id) { return step_text(id).body; }

std::string tour_counter(std::uint64_t id) {
    return fmt::format("{} · {} / {}", texts::tour_label.get(), tour_position(id), kTourSteps);
}

std::optional<std::filesystem::path> path_of_file_url(const platform::FileUrl& url) {
    constexpr std::string_view scheme = "file://";
    const std::string_view u = url.url;
    if (!u.starts_with(scheme)) return std::nullopt;
    const std::string_view rest = u.substr(scheme.size());
    if (!rest.starts_with('/')) return std::nullopt;  // a host part is not a local file
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && std::isxdigit((unsigned char)rest[i + 1]) &&
            std::isxdigit((unsigned char)rest[i + 2])) {
            out.push_back(char(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else if (rest[i] == '%') {
            return std::nullopt;
        } else {
            out.push_back(rest[i]);
        }
    }
    // A directory URL ends in a slash; the folder's path does not.
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return std::filesystem::path(out);
}

Tour Tour::load(const platform::UserDefaults& defaults) {
    std::int64_t r = 0;
    if (const auto v = defaults.get(kTourKey))
        if (const auto* n = std::get_if<std::int64_t>(&*v)) r = *n;
    Tour t;
    if (r == -1) {
        t.step = 0;
        t.saved = TourProgress::done();
    } else if (r >= 1 && r <= std::int64_t(kTourSteps)) {
        t.step = std::uint64_t(r);
        t.saved = TourProgress::at(t.step);
    } else {
        t.step = 1;
        t.saved = TourProgress::fresh();
    }
    if (in_editor_step(t.step))
        if (const auto v = defaults.get(kTourProjectKey))
            if (const auto* url = std::get_if<platform::FileUrl>(&*v)) t.project = path_of_file_url(*url);
    return t;
}

void Tour::flush(platform::UserDefaults& defaults) {
    if (!dirty) return;
    // Other keys of the file may have changed since it was read.
    (void)defaults.load();
    defaults.set(kTourKey, saved.stored());
    std::optional<platform::FileUrl> url;
    if (saved.kind == TourProgress::Kind::At && in_editor_step(saved.step) && project) {
        url = platform::file_url(*project);
        if (url && !url->url.ends_with('/')) url->url += '/';
    }
    if (url)
        defaults.set(kTourProjectKey, *url);
    else
        defaults.remove(kTourProjectKey);
    // The defaults are written without error reporting.
    (void)defaults.save();
    dirty = false;
}

void Tour::restart() {
    practice.reset();
    step = 1;
    saved = TourProgress::at(1);
    target.reset();
    dirty = true;
}

void Tour::apply(std::uint64_t action, tk::Context* ctx) {
    if (action == 0) return;
    if (action <= kTourSteps) {
        step = action;
        saved = TourProgress::at(action);
    } else if (action == kHideTour) {
        if (step != 0) saved = TourProgress::at(step);
        step = 0;
    } else {
        step = 0;
        saved = TourProgress::done();
    }
    target.reset();
    dirty = true;
    if (ctx) ctx->request_repaint();
}

tk::Response Tour::next_button(tk::Ui& ui, std::uint64_t step, std::uint64_t& action) {
    const Text* label = &texts::tour_next;
    std::uint16_t icon = 0xE13C;
    std::uint64_t target = tour_following(step).value_or(kFinishTour);
    if (step == 1) {
        label = &texts::tour_start;
        target = 7;
    } else if (step == 6) {
        label = &texts::tour_finish;
        icon = 0xE06C;
        target = kFinishTour;
    }
    const tk::Response r = design::Icon{icon}.filled_action(std::string(label->get()), kRecordColor, false).show(ui);
    if (r.clicked) action = target;
    return r;
}

void Tour::navigation(tk::Ui& ui, std::uint64_t step, std::uint64_t& action) {
    const auto text_button = [&](const Text& text) {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(std::string(text.get()), {}));
        b.frame = false;
        return tk::button(ui, std::move(b));
    };
    if (step != 1) {
        if (text_button(texts::tour_back).clicked) action = tour_previous(step).value_or(1);
    }
    if (text_button(texts::tour_remind).clicked) action = kHideTour;
    tk::Response skip = text_button(texts::tour_skip);
    skip.on_hover_text(std::string(texts::tour_skip_hover.get()));
    if (skip.clicked) action = kFinishTour;
}

}  // namespace orvo::ui::shell
