#pragma once
// The process-wide choice between Ukrainian and English, and the two-language
// texts that every user-visible message of the engine and the editor is made of.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

class Language {
public:
    enum Value : std::uint8_t { Ukrainian = 0, English = 1 };

    constexpr Language(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }

    // English while activated, Ukrainian otherwise (and at start).
    static Language current();
    static void activate(Language language);

    // A byte count in steps of 1000 with one decimal ("1.5 kB", "1,5 кБ").
    std::string file_size(std::uint64_t bytes) const;

    // The value handed to helper programs in ORVOPLENK_LANGUAGE.
    std::string_view code() const { return value_ == English ? "en" : "uk"; }

private:
    Value value_;
};

// While it lives, texts resolved on the thread that made it come in `language`, whatever the
// process-wide choice: for the lines a front end always writes in one language.
class ThreadLanguage {
public:
    explicit ThreadLanguage(Language language);
    ~ThreadLanguage();
    ThreadLanguage(const ThreadLanguage&) = delete;
    ThreadLanguage& operator=(const ThreadLanguage&) = delete;

private:
    int previous_;
};

// A constant pair of texts that lives for the whole run; resolved at each use.
struct Text {
    std::string_view uk;
    std::string_view en;

    std::string_view get() const;
};

// Messages whose wording differs between the languages beyond a swap of words.
std::string frame_saved(std::string_view path);
std::string click_target_time(double seconds);
std::string recording_filename(std::string_view timestamp);
std::string unavailable_folder(std::string_view path);
std::string exported(std::string_view path, std::string_view size_text, std::uint32_t width,
                     std::uint32_t height, std::size_t frames);

// What the editor asks a file chooser for.
enum class ChooserTask : std::uint8_t { open_project, import_movie, add_to_stitch, add_picture };
// Where the desktop has no file chooser at all (neither the FileChooser portal nor zenity): says
// so, with the way that works without one for `task`.
std::string no_file_chooser(ChooserTask task);

}  // namespace orvo
