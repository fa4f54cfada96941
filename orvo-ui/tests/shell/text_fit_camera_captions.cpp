// The text fit of the camera's screens and of the caption tools that need a
// speech track or the recogniser, in both languages at the default window size
// and at the smallest: a project with a camera movie and a microphone track of
// speech shows the camera section with each of its choices and hints, the
// camera track's timing, the camera on the preview and its lane in the source
// view; the Captions section shows a search that finds nothing, a caption the
// user added, a loop that plays, the regenerate button, the whisper.cpp
// set-up without the recogniser and without a model, and a transcription
// running (the stand-in recogniser waits on a pipe until the scene ends).

#include "text_fit.hpp"

#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/captions/captions.hpp"
#include "orvo_ui/captions/editor.hpp"
#include "orvo_ui/captions/transcription.hpp"

#include "../../src/camera/texts.hpp"

#include "orvo_core/graphics.hpp"
#include "orvo_test_support/pulse_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using testing::FitEditor;
using testing::Scene;
namespace ct = camera::texts;
namespace ce = captions::editor;

constexpr Text kCamera{"Камера", "Camera"};
constexpr Text kTopLeft{"Вгорі ліворуч", "Top Left"};
constexpr Text kBottomRight{"Внизу праворуч", "Bottom Right"};
constexpr Text kCircle{"Коло", "Circle"};
constexpr Text kLoopCaption{"Слухати по колу", "Loop caption"};
constexpr Text kAddCaptionHere{"Додати субтитр тут", "Add caption here"};
constexpr Text kAuto{"Авто", "Auto"};
constexpr Text kFontCaption{"Шрифт", "Font"};
// The camera lane's hover texts.
constexpr Text kMoveHint{"Перемістити доріжку камери в часі", "Move the camera clip along the timeline"};
constexpr Text kTrimHint{"Обрізати лише камеру", "Trim the camera clip only"};

// What the scenes use beside the project, made once for the test: a still image for the
// camera's background, the stand-in recogniser as "whisper-cli" in a search folder of its
// own, an empty search folder, a model file for it, and the pipe the stand-in reads its
// words from (kept until the test's end, so that a recogniser still waiting can be let go).
struct Beside {
    test_support::TempDir dir;
    std::filesystem::path picture() const { return dir.path() / "backdrop.png"; }
    std::filesystem::path tools() const { return dir.path() / "tools"; }
    std::filesystem::path no_tools() const { return dir.path() / "no-tools"; }
    std::filesystem::path model() const { return dir.path() / "ggml-stand-in.bin"; }
    std::filesystem::path pipe() const { return dir.path() / "words.fifo"; }

    void make() const {
        ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:size=64x64",
                                     "-frames:v", "1", picture().string()})
                      .status,
                  0);
        std::filesystem::create_directories(tools());
        std::filesystem::create_directories(no_tools());
        std::filesystem::create_symlink(ORVO_WHISPER_STAND_IN, tools() / "whisper-cli");
        std::ofstream(model()) << "a stand-in model";
        ASSERT_EQ(::mkfifo(pipe().c_str(), 0600), 0);
    }
};

// A bundle of two seconds with a camera movie (webcam.mp4) and a microphone track of speech,
// both made here, and the fixture's two captions.
void write_camera_project(const std::filesystem::path& folder) {
    testing::write_bundle(folder);
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=96x96:rate=10",
                                 "-frames:v", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10",
                                 (folder / "webcam.mp4").string()})
                  .status,
              0);
    const auto spoken = folder.parent_path() / "spoken.wav";
    ASSERT_EQ(test_support::run({"espeak-ng", "-v", "en", "-w", spoken.string(), "Hello Linux and goodbye"}).status, 0);
    ASSERT_EQ(test_support::run({"sox", "-V1", spoken.string(), "-r", "48000", "-c", "2", "-b", "16",
                                 (folder / "microphone.wav").string(), "pad", "0", "2", "trim", "0", "2"})
                  .status,
              0);
    std::filesystem::remove(spoken);
    core::Manifest m = core::testing::plain_manifest(2);
    m.camera = core::testing::camera_track("webcam.mp4", 2);
    core::AudioTrack microphone = core::testing::audio_track("microphone.wav", 2);
    microphone.name = "Microphone";
    microphone.on_sequence = true;
    m.audio = {microphone};
    m.captions = testing::fixture_captions();
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

// The stand-in recogniser's words, written into its pipe when it waits on it (a scene that
// started a transcription ends it so; the test's end lets a waiting one go in any case).
bool release_recogniser(const std::filesystem::path& pipe) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const std::string words = R"([[0, 900, " Hello Linux"], [900, 1800, " and goodbye"]])";
    const bool written = ::write(fd, words.data(), words.size()) == ssize_t(words.size());
    ::close(fd);
    return written;
}

void show_section(Editor& e, inspector::Section s) {
    e.clip->source_view = false;
    e.clip->section = s;
    e.inspector_visible = true;
}


// The widget recorded under this name in this role (none: any), if laid out.
std::optional<tk::Rect> widget(FitEditor& f, const std::string& name, std::optional<tk::AccessRole> role) {
    for (const tk::AccessInfo& a : f.h.rt->context().access_records())
        if (a.label == name && (!role || a.role == *role)) return tk::Rect{a.min, a.max};
    return std::nullopt;
}
std::optional<tk::Rect> widget(FitEditor& f, const Text& name, std::optional<tk::AccessRole> role) {
    return widget(f, std::string(name.get()), role);
}

// The tooltips the scenes showed, for the count of the sources' texts laid out.
std::set<std::string>& shown_tooltips() {
    static std::set<std::string> shown;
    return shown;
}

// The pointer rests at this point as a user's would: the tooltip shown is this hint, whole
// inside the window and as large as its wrapped text with the pop-up's margins.
void hover_shows(FitEditor& f, tk::Vec2 at, const std::string& hint) {
    f.h.rt->inject(tk::PointerMoved{at});
    f.h.frames(3);
    const auto t = tk::shown_tooltip_placement();
    ASSERT_TRUE(t.has_value()) << "no tooltip at " << at.x << "," << at.y << " for " << hint;
    ASSERT_EQ(t->text, hint);
    ASSERT_TRUE(t->rect.has_value()) << hint;
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    EXPECT_TRUE(t->rect->min.x >= 0 && t->rect->min.y >= 0 && t->rect->max.x <= window.x && t->rect->max.y <= window.y)
        << hint << " at " << t->rect->min.x << "," << t->rect->min.y << " " << t->rect->max.x << "," << t->rect->max.y;
    constexpr float kMargin = 8;
    EXPECT_GE(t->rect->width() + 1, t->text_size.x + 2 * kMargin) << hint;
    EXPECT_GE(t->rect->height() + 1, t->text_size.y + 2 * kMargin) << hint;
    shown_tooltips().insert(hint);
}

// Scrolls the inspector until the widget of this name lies in its upper part.
void scroll_to(FitEditor& f, const std::string& name, std::optional<tk::AccessRole> role = tk::AccessRole::Button) {
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    float before = -1;
    for (int turn = 0; turn < 30; ++turn) {
        const auto at = widget(f, name, role);
        if (at && at->min.y >= 110 && at->max.y < window.y * 0.6f) break;
        if (turn > 0 && at && at->min.y == before) break;
        before = at ? at->min.y : -1;
        f.h.rt->inject(tk::PointerMoved{inspector_scroll_point(f)});
        f.h.frame();
        // A line at a time: the target band is narrower than a few lines in the small window.
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, at && at->min.y < 110 ? 1.0f : -1.0f}, {}});
        f.h.frames(6);
    }
}

// The widget of this name scrolled into sight and clicked.
void scroll_to_and_click(FitEditor& f, const Text& name, tk::AccessRole role = tk::AccessRole::Button) {
    scroll_to(f, std::string(name.get()), role);
    const auto at = widget(f, name, role);
    ASSERT_TRUE(at.has_value()) << name.en;
    f.h.click(at->center());
    f.h.frames(4);
}

// The Captions section with its transcription tools open.
void open_transcription(FitEditor& f) {
    show_section(f.e(), inspector::Section::Captions);
    f.h.frames(6);
    f.open_disclosure(captions::kTranscription, inspector_middle(f));
}

// The manifest as a scene found it, put back by its `hide`.
struct Kept {
    core::Manifest manifest;
    void keep(FitEditor& f) { manifest = f.e().clip->project.manifest; }
    void restore(FitEditor& f) const {
        Editor& e = f.e();
        e.playback.stop();
        e.clip->transcript = {};
        ASSERT_TRUE(e.clip->captions(manifest.captions, manifest.hide_captions).has_value());
        ASSERT_TRUE(e.clip->audio(manifest.audio).has_value());
        ASSERT_TRUE(e.clip->camera_edit(manifest.camera->edit).has_value());
        ASSERT_TRUE(e.clip->camera_layout(manifest.style.overlay).has_value());
        // The focus marks a scene added, removed as the section's button does.
        while (e.clip->project.manifest.presenter.marks.get().size() > manifest.presenter.marks.get().size())
            ASSERT_TRUE(e.clip->toggle_focus_mark(e.clip->project.manifest.presenter.marks.get().back(), true,
                                                  e.clip->project.manifest.presenter.marks.get().size() - 1)
                            .has_value());
        e.clip->seek(Tick::zero());
        f.h.frames(2);
    }
};

// The camera's overlay with this change, as the camera section would make it.
void overlay(FitEditor& f, const std::function<void(core::CameraOverlay&)>& change) {
    core::CameraOverlay o = f.e().clip->project.manifest.style.overlay;
    change(o);
    ASSERT_TRUE(f.e().clip->camera_layout(o).has_value());
}

std::vector<Scene> camera_scenes(const std::shared_ptr<Kept>& kept, const std::shared_ptr<const Beside>& beside) {
    std::vector<Scene> out;
    const auto inspector = [](FitEditor& f) { return inspector_scroll_point(f); };
    const auto restore = [kept](FitEditor& f) { kept->restore(f); };
    // The section as it opens, scrolled through to its end.
    out.push_back({"camera section",
                   [](FitEditor& f) { show_section(f.e(), inspector::Section::Camera); },
                   {ct::kShowInFrame, kCircle, ct::kSquare, ct::kWebcamBackground, ct::kSizeAndPosition, ct::kSize,
                    ct::kHorizontal, ct::kVertical, kTopLeft, kBottomRight, ct::kPresenterFocus, ct::kCameraTrack},
                   true, true, inspector});
    // The square shape, the camera hidden from the frame.
    out.push_back({"camera square and hidden",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       overlay(f, [](core::CameraOverlay& o) {
                           o.circle = false;
                           o.visible = false;
                       });
                       show_section(f.e(), inspector::Section::Camera);
                   },
                   {ct::kShowInFrame, ct::kSquare}, true, false, {}, restore});
    // The background's drop-down, opened as a user does.
    out.push_back({"camera background drop-down",
                   [](FitEditor& f) {
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       scroll_to_and_click(f, ct::kWebcamBackground);
                   },
                   {ct::kOriginalBackground, ct::kTransparentBackground, ct::kColor, ct::kChooseImage}, true, false, {},
                   [](FitEditor& f) { f.press(tk::Key::Escape); }});
    // An image chosen for the background through the file dialog; the field names it.
    out.push_back({"camera image background",
                   [kept, beside](FitEditor& f) {
                       kept->keep(f);
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       scroll_to_and_click(f, ct::kWebcamBackground);
                       f.h.dialog->answer(std::vector<std::filesystem::path>{beside->picture()});
                       ASSERT_TRUE(f.click(ct::kChooseImage));
                       f.h.frames(4);
                       ASSERT_NE(f.e().clip->project.manifest.style.overlay.background.as_image(), nullptr) << f.e().status;
                   },
                   {ct::kImage}, true, false, {}, restore});
    // A transparent background, shown in the field.
    out.push_back({"camera transparent background",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       overlay(f, [](core::CameraOverlay& o) { o.background = core::CameraBackground::transparent(); });
                       show_section(f.e(), inspector::Section::Camera);
                   },
                   {ct::kTransparentBackground}, true, false, {}, restore});
    // The speaking focus on Auto with the microphone heard: its note, the double-Shift note and
    // the button that adds a focus at the playhead, then, once clicked, removes it.
    out.push_back({"speaking focus with the microphone",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       scroll_to_and_click(f, kAuto);
                       ASSERT_EQ(f.e().clip->project.manifest.style.overlay.presenter_mode, core::PresenterMode::auto_);
                       // The hints and the button below them in sight.
                       scroll_to(f, std::string(ct::kAddFocus.get()));
                   },
                   {ct::kAutoHint, ct::kDoubleTap, ct::kAddFocus}, true, true, inspector, restore,
                   [](FitEditor& f, const Text& t) {
                       return t.en == ct::kDoubleTap.en ? camera::double_tap_hint(f.h.rt->context()) : std::string(t.get());
                   }});
    out.push_back({"a focus at the playhead",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       overlay(f, [](core::CameraOverlay& o) { o.presenter_mode = core::PresenterMode::shortcut; });
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       scroll_to_and_click(f, ct::kAddFocus);
                       ASSERT_EQ(f.e().clip->project.manifest.presenter.marks.get().size(), 1u) << f.e().status;
                       scroll_to(f, std::string(ct::kRemoveFocus.get()));
                   },
                   {ct::kRemoveFocus}, true, true, inspector, restore});
    // Auto without a microphone that is heard: the note asks for it.
    out.push_back({"speaking focus without the microphone",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       auto audio = f.e().clip->project.manifest.audio;
                       audio.at(0).muted = true;
                       ASSERT_TRUE(f.e().clip->audio(audio).has_value());
                       overlay(f, [](core::CameraOverlay& o) { o.presenter_mode = core::PresenterMode::auto_; });
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       scroll_to(f, std::string(ct::kAddFocus.get()));
                   },
                   {ct::kEnableMicrophone, ct::kDoubleTap}, true, true, inspector, restore,
                   [](FitEditor& f, const Text& t) {
                       return t.en == ct::kDoubleTap.en ? camera::double_tap_hint(f.h.rt->context()) : std::string(t.get());
                   }});
    // The camera track's timing after the clip was moved: the button that restores the sync.
    out.push_back({"camera track timing",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       ASSERT_TRUE(f.e()
                                       .clip->camera_edit(core::CameraEdit{Tick::from_seconds(0.2), Tick::from_seconds(0.1),
                                                                           Tick::from_seconds(1.5)})
                                       .has_value());
                       show_section(f.e(), inspector::Section::Camera);
                       f.h.frames(6);
                       f.open_disclosure(ct::kCameraTrack, inspector_middle(f));
                       f.h.frames(6);
                       scroll_to(f, std::string(ct::kRestoreSync.get()));
                   },
                   {ct::kTimelinePosition, ct::kSourceOffset, ct::kDuration, ct::kRestoreSync}, true, true, inspector,
                   restore});
    // The camera selected on the preview, with its move and resize handles.
    out.push_back({"camera on the preview",
                   [](FitEditor& f) {
                       show_section(f.e(), inspector::Section::Camera);
                       f.e().inspector_visible = false;
                   },
                   {ct::kDragToMove, ct::kDragToResize}});
    // The source view with the camera's lane.
    out.push_back({"camera lane in the source view",
                   [](FitEditor& f) {
                       f.e().clip->source_view = true;
                       f.e().inspector_visible = false;
                       f.h.frames(4);
                       // The camera's clip on its lane: its body moves it, its edges trim it.
                       const auto clip_block = [&] {
                           std::optional<tk::Rect> out;
                           for (const tk::AccessInfo& a : f.h.rt->context().access_records())
                               if (a.description == kMoveHint.get()) out = tk::Rect{a.min, a.max};
                           return out;
                       };
                       // Below the small window's fold the lanes are scrolled up to it.
                       const float bottom = f.h.rt->context().viewport().inner_size.y;
                       for (int turn = 0; turn < 12; ++turn) {
                           const auto at = clip_block();
                           if (!at || at->max.y <= bottom - 40) break;
                           f.h.rt->inject(tk::PointerMoved{{at->center().x, bottom - 60}});
                           f.h.frame();
                           f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -1}, {}});
                           f.h.frames(4);
                       }
                       const auto block = clip_block();
                       ASSERT_TRUE(block.has_value());
                       hover_shows(f, block->center(), std::string(kMoveHint.get()));
                       hover_shows(f, {block->max.x - 2, block->center().y}, std::string(kTrimHint.get()));
                   },
                   {kCamera}, true, false, {}, [](FitEditor& f) { f.e().clip->source_view = false; }});
    return out;
}

std::vector<Scene> caption_scenes(const std::shared_ptr<Kept>& kept, const std::shared_ptr<const Beside>& beside) {
    std::vector<Scene> out;
    const auto inspector = [](FitEditor& f) { return inspector_scroll_point(f); };
    const auto restore = [kept](FitEditor& f) { kept->restore(f); };
    // A search that finds nothing, with the button that clears it.
    out.push_back({"caption search without a match",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       show_section(f.e(), inspector::Section::Captions);
                       f.e().clip->transcript.search = "nothing like this";
                       f.h.frames(4);
                       // The note lies where it is drawn: below the search field.
                       const auto note = widget(f, ce::kNoMatches, std::nullopt);
                       const auto field = widget(f, ce::kFind, std::nullopt);
                       ASSERT_TRUE(note && field);
                       EXPECT_GE(note->min.y, field->max.y);
                       EXPECT_GT(note->height(), 0);
                   },
                   {ce::kNoMatches, ce::kClearSearch}, true, false, {}, restore});
    // A caption the user added where none showed, seen in the list once another is active.
    out.push_back({"caption added by the user",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       Editor& e = f.e();
                       ASSERT_TRUE(e.clip->captions({testing::fixture_captions()[1]}, false).has_value());
                       e.clip->seek(Tick::zero());
                       show_section(e, inspector::Section::Captions);
                       f.h.frames(6);
                       scroll_to_and_click(f, kAddCaptionHere);
                       ASSERT_EQ(e.clip->project.manifest.captions.size(), 2u) << e.status;
                       e.clip->seek(Tick::from_seconds(1.7));
                   },
                   {ce::kYourText}, true, false, {}, restore});
    // No text cursor in the active caption: Split waits for one, and says so on hover.
    out.push_back({"split without a text cursor",
                   [](FitEditor& f) {
                       show_section(f.e(), inspector::Section::Captions);
                       f.h.frames(6);
                       scroll_to(f, std::string(ce::kSplit.get()));
                       const auto button = widget(f, ce::kSplit, tk::AccessRole::Button);
                       ASSERT_TRUE(button.has_value());
                       hover_shows(f, button->center(), std::string(ce::kSplitHint.get()));
                   },
                   {ce::kSplit}});
    // The active caption played in a loop: the button stops it.
    out.push_back({"caption loop playing",
                   [kept](FitEditor& f) {
                       kept->keep(f);
                       show_section(f.e(), inspector::Section::Captions);
                       f.h.frames(6);
                       scroll_to_and_click(f, kLoopCaption);
                       ASSERT_TRUE(f.e().playback.playing) << f.e().status;
                   },
                   {ce::kStopLoop}, true, false, {}, restore});
    // The captions' style with the font of the template: the field names it and its typeface.
    out.push_back({"caption font of the template",
                   [](FitEditor& f) {
                       show_section(f.e(), inspector::Section::Captions);
                       f.h.frames(6);
                       scroll_to(f, std::string(kFontCaption.get()));
                   },
                   {captions::kTemplateDefault}, true, true, inspector, {},
                   [](FitEditor& f, const Text& t) {
                       const std::string start = std::string(t.get()) + " · ";
                       for (const auto& p : f.h.rt->context().placed_texts())
                           if (p.text.starts_with(start)) return p.text;
                       return std::string(t.get());
                   }});
    // Captions there and a speech track: the button regenerates them.
    out.push_back({"regenerate captions",
                   [](FitEditor& f) {
                       open_transcription(f);
                       scroll_to(f, std::string(captions::kRegenerate.get()));
                       const auto button = widget(f, captions::kRegenerate, tk::AccessRole::Button);
                       ASSERT_TRUE(button.has_value());
                       hover_shows(f, button->center(), std::string(captions::kReplaceHint.get()));
                   },
                   {captions::kRegenerate}, true, true, inspector});
    // No recogniser found: the set-up note with its guide; the settings open, with the model's
    // download and the language's drop-down.
    out.push_back({"whisper.cpp not installed",
                   [beside](FitEditor& f) {
                       Editor& e = f.e();
                       e.speech.search.recognizer_folders = {beside->no_tools()};
                       e.speech.search.path_folders = std::vector<std::filesystem::path>{};
                       e.preferences.whisper_model.reset();
                       open_transcription(f);
                       scroll_to_and_click(f, captions::kRegenerate);
                       ASSERT_FALSE(e.clip->caption_job.has_value());
                       f.open_disclosure(captions::kSettings, inspector_middle(f));
                   },
                   {captions::kInstallHint, captions::kInstallGuide, captions::kBuildHint, captions::kSpokenLanguage,
                    captions::kDownloadModel, captions::kChangeModel},
                   true, true, inspector});
    out.push_back({"spoken language drop-down",
                   [](FitEditor& f) {
                       open_transcription(f);
                       f.open_disclosure(captions::kSettings, inspector_middle(f));
                       scroll_to_and_click(f, captions::kSpokenLanguage);
                   },
                   {kAuto}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    // The recogniser found but no model chosen: the file dialog asks for one; cancelled, the
    // download of the recommended model is offered.
    out.push_back({"whisper.cpp without a model",
                   [beside](FitEditor& f) {
                       Editor& e = f.e();
                       e.speech.search.recognizer_folders = {beside->tools()};
                       e.speech.search.path_folders = std::vector<std::filesystem::path>{};
                       e.preferences.whisper_model.reset();
                       open_transcription(f);
                       f.h.dialog->answer(std::nullopt);
                       const std::size_t asked = f.h.dialog->requests().size();
                       scroll_to_and_click(f, captions::kRegenerate);
                       ASSERT_EQ(f.h.dialog->requests().size(), asked + 1);
                       EXPECT_EQ(f.h.dialog->requests().back().title, captions::kChooseModel.get());
                       ASSERT_FALSE(e.clip->caption_job.has_value());
                   },
                   {captions::kDownloadModel}, true, true, inspector});
    // A transcription running: the stand-in recogniser waits for its words until the scene ends,
    // then the captions it gives replace the list.
    out.push_back({"transcribing",
                   [beside](FitEditor& f) {
                       Editor& e = f.e();
                       e.speech.search.recognizer_folders = {beside->tools()};
                       e.speech.search.path_folders = std::vector<std::filesystem::path>{};
                       e.preferences.whisper_model = beside->model().string();
                       open_transcription(f);
                       scroll_to_and_click(f, captions::kRegenerate);
                       ASSERT_TRUE(e.clip->caption_job.has_value());
                   },
                   {captions::kRunning}, true, false, {},
                   [kept, beside](FitEditor& f) {
                       Editor& e = f.e();
                       ASSERT_TRUE(f.h.frames_within([&] { return release_recogniser(beside->pipe()); }, 20s));
                       ASSERT_TRUE(f.h.frames_within([&] { return !e.clip->caption_job; }, 20s));
                       const auto& got = e.clip->project.manifest.captions;
                       ASSERT_FALSE(got.empty());
                       EXPECT_TRUE(got[0].text.starts_with("Hello Linux")) << got[0].text;
                       ASSERT_TRUE(e.clip->captions(testing::fixture_captions(), false).has_value());
                   }});
    return out;
}

TEST(TextFitCameraCaptions, EveryCameraAndCaptionToolTextWholeWrappedOrEllipsizedInBothLanguagesAtBothSizes) {
    // A caption's loop plays its sound: a private sound server takes it.
    auto pulse = test_support::PulseServer::start();
    ASSERT_TRUE(pulse.has_value()) << pulse.error();
    const auto beside = std::make_shared<Beside>();
    beside->make();
    test_support::ScopedEnv words("ORVO_STAND_IN_WORDS", "@" + beside->pipe().string());
    test_support::ScopedEnv mode("ORVO_STAND_IN_MODE", "words");
    const auto kept = std::make_shared<Kept>();
    std::vector<Scene> scenes = camera_scenes(kept, beside);
    for (Scene& s : caption_scenes(kept, beside)) scenes.push_back(std::move(s));
    const std::set<std::string> laid_out = testing::check_scenes("CameraCaptions", scenes, write_camera_project);
    // The tooltips looked at count beside the laid-out texts.
    testing::write_laid_out("CameraCaptions-tooltips", shown_tooltips());
    testing::report_coverage("CameraCaptions", laid_out);
    // A recogniser still waiting (a scene that failed before its end) is let go.
    release_recogniser(beside->pipe());
}

}  // namespace
}  // namespace orvo::ui::shell
