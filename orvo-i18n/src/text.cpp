#include "orvo_i18n/text.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>

namespace orvo {
namespace {

std::atomic<bool> g_english{false};

// -1: the process-wide choice; else the Language a ThreadLanguage of this thread chose.
thread_local int t_language = -1;

bool english() { return t_language >= 0 ? t_language == Language::English : g_english.load(std::memory_order_relaxed); }

constexpr std::string_view kUnitsEn[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
constexpr std::string_view kUnitsUk[] = {"Б", "кБ", "МБ", "ГБ", "ТБ", "ПБ", "ЕБ"};

}  // namespace

Language Language::current() { return english() ? English : Ukrainian; }

void Language::activate(Language language) {
    g_english.store(language == English, std::memory_order_relaxed);
}

ThreadLanguage::ThreadLanguage(Language language) : previous_(t_language) { t_language = static_cast<int>(Language::Value(language)); }

ThreadLanguage::~ThreadLanguage() { t_language = previous_; }

std::string Language::file_size(std::uint64_t bytes) const {
    const auto& units = value_ == English ? kUnitsEn : kUnitsUk;
    constexpr std::size_t last = std::size(kUnitsEn) - 1;
    double v = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The test is on the value rounded to one decimal, so 999,950 B shows as 1 MB.
    while (unit < last && std::round(v * 10.0) >= 10000.0) {
        v /= 1000.0;
        ++unit;
    }
    // fmt formats without the process locale, so the point is always '.'.
    std::string number = fmt::format("{:.1f}", v);
    while (number.ends_with(".0")) number.resize(number.size() - 2);
    if (value_ == Ukrainian) {
        for (char& c : number) {
            if (c == '.') c = ',';
        }
    }
    return fmt::format("{} {}", number, units[unit]);
}

std::string_view Text::get() const { return english() ? en : uk; }

std::string frame_saved(std::string_view path) {
    return english() ? fmt::format("Frame saved to {}", path) : fmt::format("Кадр збережено у {}", path);
}

std::string click_target_time(double seconds) {
    return english() ? fmt::format("Target · click at {:.3f} s", seconds)
                     : fmt::format("Ціль · клік о {:.3f} с", seconds);
}

std::string recording_filename(std::string_view timestamp) {
    return english() ? fmt::format("Recording {}.orvoplenk", timestamp)
                     : fmt::format("Запис {}.orvoplenk", timestamp);
}

std::string unavailable_folder(std::string_view path) {
    return english()
               ? fmt::format("Cannot save to {}. Choose another folder in OrvoPlenk settings.", path)
               : fmt::format("Папка {} недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk.",
                             path);
}

std::string exported(std::string_view path, std::string_view size_text, std::uint32_t width,
                     std::uint32_t height, std::size_t frames) {
    return english() ? fmt::format("Exported · {} · {} · {} × {} · frames: {}", size_text, path, width,
                                   height, frames)
                     : fmt::format("Експортовано · {} · {} · {} × {} · кадрів: {}", size_text, path, width,
                                   height, frames);
}

std::string no_file_chooser(ChooserTask task) {
    static constexpr Text kNoChooser{"На цій стільниці немає вікна вибору файлів (ні порталу FileChooser, ні zenity).",
                                     "This desktop has no file chooser (neither the FileChooser portal nor zenity)."};
    // The way without a chooser: the path typed on a command line, where there is one.
    static constexpr Text kWays[] = {
        {"Відкрийте проєкт за шляхом: orvo-ui ~/Відео/назва.orvoplenk",
         "Open a project by its path: orvo-ui ~/Videos/name.orvoplenk"},
        {"Імпортуйте відео за шляхом: orvoplenk import ~/Відео/відео.mp4 --out ~/Відео/назва.orvoplenk, потім "
         "відкрийте проєкт.",
         "Import a video by its path: orvoplenk import ~/Videos/video.mp4 --out ~/Videos/name.orvoplenk, then open the "
         "project."},
        {"Змонтуйте проєкти за шляхами: orvoplenk stitch ~/Відео/перший.orvoplenk ~/Відео/другий.orvoplenk --out "
         "~/Відео/Монтаж.orvoplenk",
         "Stitch projects by their paths: orvoplenk stitch ~/Videos/first.orvoplenk ~/Videos/second.orvoplenk --out "
         "~/Videos/Montage.orvoplenk"},
        {"Щоб додати зображення, встановіть zenity або портал FileChooser (xdg-desktop-portal-gtk).",
         "To add a picture, install zenity or a FileChooser portal (xdg-desktop-portal-gtk)."},
    };
    return fmt::format("{} {}", kNoChooser.get(), kWays[static_cast<std::size_t>(task)].get());
}

}  // namespace orvo
