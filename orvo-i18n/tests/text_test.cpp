#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <thread>

namespace orvo {
namespace {

// Read during static initialisation, before any test can activate a language.
const Language g_language_at_start = Language::current();

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

constexpr Text kSave{"Зберегти", "Save"};

TEST_F(LanguageTest, StartsUkrainianAndSwitches) {
    EXPECT_EQ(g_language_at_start, Language::Ukrainian);
    EXPECT_EQ(Language::current(), Language::Ukrainian);
    EXPECT_EQ(kSave.get(), "Зберегти");
    // The stored constant itself is returned, not a copy.
    EXPECT_EQ(kSave.get().data(), kSave.uk.data());

    Language::activate(Language::English);
    EXPECT_EQ(Language::current(), Language::English);
    EXPECT_EQ(kSave.get(), "Save");
    EXPECT_EQ(kSave.get().data(), kSave.en.data());
    EXPECT_EQ(Language::current().code(), "en");

    Language::activate(Language::Ukrainian);
    EXPECT_EQ(kSave.get(), "Зберегти");
    EXPECT_EQ(Language::current().code(), "uk");
}

struct SizeCase {
    std::uint64_t bytes;
    const char* en;
    const char* uk;
};

constexpr SizeCase kSizes[] = {
    {0, "0 B", "0 Б"},
    {512, "512 B", "512 Б"},
    {999, "999 B", "999 Б"},
    {1000, "1 kB", "1 кБ"},
    {1060, "1.1 kB", "1,1 кБ"},
    {1500, "1.5 kB", "1,5 кБ"},
    {9999, "10 kB", "10 кБ"},
    {100'000, "100 kB", "100 кБ"},
    {999'949, "999.9 kB", "999,9 кБ"},
    {999'950, "1 MB", "1 МБ"},
    {2'000'000, "2 MB", "2 МБ"},
    {3'260'000'000, "3.3 GB", "3,3 ГБ"},
    {1'000'000'000'000, "1 TB", "1 ТБ"},
    {1'500'000'000'000'000, "1.5 PB", "1,5 ПБ"},
    {UINT64_MAX, "18.4 EB", "18,4 ЕБ"},
};

void expect_texts() {
    for (const auto& c : kSizes) {
        EXPECT_EQ(Language(Language::English).file_size(c.bytes), c.en) << c.bytes;
        EXPECT_EQ(Language(Language::Ukrainian).file_size(c.bytes), c.uk) << c.bytes;
    }
    Language::activate(Language::English);
    EXPECT_EQ(frame_saved("/tmp/a.png"), "Frame saved to /tmp/a.png");
    EXPECT_EQ(click_target_time(1.5), "Target · click at 1.500 s");
    EXPECT_EQ(click_target_time(-0.0004), "Target · click at -0.000 s");
    EXPECT_EQ(recording_filename("2026-12-19 10-20-30.123"), "Recording 2026-12-19 10-20-30.123.orvoplenk");
    EXPECT_EQ(unavailable_folder("/x"), "Cannot save to /x. Choose another folder in OrvoPlenk settings.");
    EXPECT_EQ(exported("/out/a.mp4", "1.5 MB", 1920, 1080, 300),
              "Exported · 1.5 MB · /out/a.mp4 · 1920 × 1080 · frames: 300");

    Language::activate(Language::Ukrainian);
    EXPECT_EQ(frame_saved("/tmp/a.png"), "Кадр збережено у /tmp/a.png");
    EXPECT_EQ(click_target_time(1.5), "Ціль · клік о 1.500 с");
    EXPECT_EQ(click_target_time(12.34567), "Ціль · клік о 12.346 с");
    EXPECT_EQ(recording_filename("2026-12-19 10-20-30.123"), "Запис 2026-12-19 10-20-30.123.orvoplenk");
    EXPECT_EQ(unavailable_folder("/x"),
              "Папка /x недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk.");
    EXPECT_EQ(exported("/out/a.mp4", "1,5 МБ", 1920, 1080, 300),
              "Експортовано · 1,5 МБ · /out/a.mp4 · 1920 × 1080 · кадрів: 300");
}

TEST_F(LanguageTest, FileSizesAndMessages) { expect_texts(); }

// A thread's own choice holds on that thread alone, nests, and ends with its scope; the
// process-wide choice is not changed by it.
TEST_F(LanguageTest, AThreadsOwnLanguageHoldsOnThatThreadAlone) {
    {
        const ThreadLanguage english(Language::English);
        EXPECT_EQ(kSave.get(), "Save");
        EXPECT_EQ(Language::current(), Language::English);
        std::string elsewhere;
        std::thread([&] { elsewhere = kSave.get(); }).join();
        EXPECT_EQ(elsewhere, "Зберегти");
        {
            const ThreadLanguage ukrainian(Language::Ukrainian);
            EXPECT_EQ(kSave.get(), "Зберегти");
        }
        EXPECT_EQ(kSave.get(), "Save");
        // A process-wide switch meanwhile does not reach this thread.
        Language::activate(Language::Ukrainian);
        EXPECT_EQ(kSave.get(), "Save");
        Language::activate(Language::English);
    }
    EXPECT_EQ(kSave.get(), "Save") << "the process-wide choice again";
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(kSave.get(), "Зберегти");
}

TEST_F(LanguageTest, TextsDoNotFollowTheProcessLocale) {
    const char* name = "uk_UA.UTF-8";
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "cannot switch to " << name << " (locales-all)";
    std::locale previous;
    try {
        previous = std::locale::global(std::locale(name));
    } catch (const std::runtime_error& e) {
        std::setlocale(LC_ALL, "C");
        FAIL() << "cannot make " << name << " the global C++ locale: " << e.what();
    }
    // The locale really uses a comma, so the texts below prove independence.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    expect_texts();
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace orvo
