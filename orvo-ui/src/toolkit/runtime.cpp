// The runner over GLFW (window, input, waiting) and Dear ImGui (the widgets,
// fed from our own raw queue, drawn by its OpenGL 3 backend).

#include "orvo_ui/toolkit/runtime.hpp"

#include "focus.hpp"

#include "canvas.hpp"
#include "covered.hpp"
#include "imgui_style.hpp"
#include "solid_fills.hpp"
#include "viewport_watch.hpp"

#include "orvo_platform/app_storage.hpp"
#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_platform/gpu_context.hpp"
#include "orvo_core/utf8.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_freetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <backends/imgui_impl_opengl3.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace orvo::ui::tk {

namespace {

// Registered identifiers become the GL textures they name now; a command of a
// freed identifier draws nothing.
void resolve_textures(ImDrawData* data, const TextureRegistry& textures) {
    if (data == nullptr) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        ImDrawList* list = data->CmdLists[l];
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            const auto id = reinterpret_cast<TextureRegistry::Id>(cmd.TextureId);
            if (id < (TextureRegistry::Id{1} << 32)) continue;  // a GL name of the interface's own
            const std::optional<unsigned> name = textures.native(id);
            if (name) {
                cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*name));
            } else {
                cmd.ElemCount = 0;
            }
        }
    }
}

// A font's line (ascender to descender, as FreeType sizes it) in ems; 1 when unreadable.
float line_per_em(std::span<const std::uint8_t> bytes) {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) return 1;
    const float ratio = face->units_per_EM > 0 ? float(face->ascender - face->descender) / float(face->units_per_EM) : 1.0f;
    FT_Done_Face(face);
    return ratio > 0 ? ratio : 1.0f;
}

double monotonic_seconds() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

std::expected<Image, std::string> decode_png(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::unexpected(std::string("icon: ") + image.message);
    image.format = PNG_FORMAT_RGBA;
    Image out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::unexpected(std::string("icon: ") + image.message);
    }
    return out;
}

bool physical_held(GLFWwindow* w, int left, int right) {
    return glfwGetKey(w, left) == GLFW_PRESS || glfwGetKey(w, right) == GLFW_PRESS;
}

int held_glfw_mods(GLFWwindow* w) {
    int mods = 0;
    if (physical_held(w, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT)) mods |= GLFW_MOD_SHIFT;
    if (physical_held(w, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL)) mods |= GLFW_MOD_CONTROL;
    if (physical_held(w, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT)) mods |= GLFW_MOD_ALT;
    if (physical_held(w, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER)) mods |= GLFW_MOD_SUPER;
    return mods;
}


// The modifier key's own flag, as the window system reports it only after the press.
void with_own_flag(Key key, bool pressed, Modifiers& m) {
    bool* flag = nullptr;
    bool* twin = nullptr;
    switch (key) {
        case Key::ShiftLeft: case Key::ShiftRight: flag = &m.shift; break;
        case Key::ControlLeft: case Key::ControlRight: flag = &m.mac_cmd; twin = &m.command; break;
        case Key::AltLeft: case Key::AltRight: flag = &m.alt; break;
        case Key::SuperLeft: case Key::SuperRight: flag = &m.ctrl; break;
        default: return;
    }
    *flag = pressed;
    if (twin) *twin = pressed;
}

}  // namespace

struct Runtime::Callbacks {
    static Surface* surface_of(GLFWwindow* w) { return static_cast<Surface*>(glfwGetWindowUserPointer(w)); }
    static Vec2 points(GLFWwindow* w, double x, double y) {
        const float ppp = surface_of(w)->rt->ctx_.viewport_.pixels_per_point;
        int ww = 0, wh = 0, fw = 0, fh = 0;
        glfwGetWindowSize(w, &ww, &wh);
        glfwGetFramebufferSize(w, &fw, &fh);
        const double sx = ww > 0 ? double(fw) / ww : 1, sy = wh > 0 ? double(fh) / wh : 1;
        return {float(x * sx / ppp), float(y * sy / ppp)};
    }
    static Vec2 pointer(GLFWwindow* w) {
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        return points(w, x, y);
    }
    static std::vector<Event>& queue(GLFWwindow* w) { return surface_of(w)->events.queue; }
    static void key(GLFWwindow* w, int glfw_key, int, int action, int mods) {
        const auto k = key_from_glfw(glfw_key);
        if (!k) return;
        Modifiers m = modifiers_from_glfw(mods);
        with_own_flag(*k, action != GLFW_RELEASE, m);
        queue(w).push_back(KeyEvent{*k, action != GLFW_RELEASE, action == GLFW_REPEAT, m});
    }
    static void text(GLFWwindow* w, unsigned int c) {
        // X types "R" for Super+Shift+R and a control character for Ctrl+R: text
        // made with the command or control key held is no text.
        const int mods = held_glfw_mods(w);
        if ((mods & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER)) != 0) return;
        std::string s;
        core::utf8::append_scalar(s, c);
        queue(w).push_back(TextEvent{std::move(s)});
    }
    static void cursor(GLFWwindow* w, double x, double y) { queue(w).push_back(PointerMoved{points(w, x, y)}); }
    static void enter(GLFWwindow* w, int entered) {
        if (!entered) queue(w).push_back(PointerGone{});
    }
    static void button(GLFWwindow* w, int b, int action, int mods) {
        if (b > GLFW_MOUSE_BUTTON_MIDDLE) return;
        const PointerButton which = b == GLFW_MOUSE_BUTTON_LEFT    ? PointerButton::Primary
                                    : b == GLFW_MOUSE_BUTTON_RIGHT ? PointerButton::Secondary
                                                                   : PointerButton::Middle;
        queue(w).push_back(ButtonEvent{pointer(w), which, action == GLFW_PRESS, modifiers_from_glfw(mods)});
    }
    static void scroll(GLFWwindow* w, double dx, double dy) {
        const int mods = held_glfw_mods(w);
        if ((mods & GLFW_MOD_CONTROL) != 0) {
            queue(w).push_back(ZoomEvent{float(std::exp(dy * 0.1))});
            return;
        }
        queue(w).push_back(WheelEvent{WheelUnit::Line, {float(dx), float(dy)}, modifiers_from_glfw(mods)});
    }
    static void focus(GLFWwindow* w, int focused) { queue(w).push_back(FocusEvent{focused != 0}); }
    static void close(GLFWwindow* w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        surface_of(w)->events.close_requested = true;
    }
    static void changed(GLFWwindow* w, int, int) { surface_of(w)->events.changed = true; }
    static void scale(GLFWwindow* w, float, float) { surface_of(w)->events.changed = true; }
    static void refresh(GLFWwindow* w) { surface_of(w)->events.changed = true; }
    static void drop(GLFWwindow* w, int count, const char** paths) {
        Runtime* rt = surface_of(w)->rt;
        if (!rt->on_files_dropped_) return;
        std::vector<std::filesystem::path> dropped(paths, paths + std::max(0, count));
        rt->on_files_dropped_(dropped);
        rt->ctx_.request_repaint();
    }
};

bool on_main_thread() { return ::gettid() == ::getpid(); }

std::vector<std::uint8_t> encode_png(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (image.rgba.size() != std::size_t(image.width) * image.height * 4 ||
        png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr) == 0)
        return {};
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr) == 0) return {};
    bytes.resize(size);
    return bytes;
}

std::expected<void, std::string> copy_image_to_clipboard(const Image& image) {
    const auto png = encode_png(image);
    if (png.empty()) return std::unexpected(std::string("the image cannot be encoded as PNG"));
    return platform::copy_png_to_clipboard(png);
}

// ---- Context --------------------------------------------------------------

namespace {
// Set by a wake from another thread, taken by the loop's next wait: a wake asks for a frame
// even when it brings no event, so that the frame sees what the waking thread changed.
std::atomic<bool> woken_from_outside{false};
}  // namespace

// Thread-safe in GLFW; before the loop starts it only reports that GLFW is not initialised
// (the mark stays for the first wait).
void wake_native_loop() {
    woken_from_outside.store(true);
    glfwPostEmptyEvent();
}

void Context::request_repaint() { request_repaint_after(0); }

void Context::request_repaint_after(double seconds) {
    {
        std::lock_guard lock(shared_->mutex);
        const double at = shared_->clock() + std::max(0.0, seconds);
        if (!shared_->deadline || at < *shared_->deadline) shared_->deadline = at;
    }
    // Thread-safe in GLFW: wakes the waiting loop so that it takes the new deadline.
    glfwPostEmptyEvent();
}

std::optional<double> Context::repaint_deadline() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->deadline;
}

bool Context::consume_key(std::uint8_t mods_mask, Key key) {
    auto& events = input_.events;
    const auto it = std::find_if(events.begin(), events.end(), [&](const Event& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        return k && k->pressed && k->key == key && k->modifiers.mask() == mods_mask;
    });
    if (it == events.end()) return false;
    events.erase(it);
    return true;
}

void Context::set_zoom_factor(float zoom) {
    if (zoom > 0 && zoom != zoom_) {
        zoom_ = zoom;
        zoom_changed_ = true;
    }
}

void Context::set_fonts(FontDefinitions definitions, std::vector<FontId> sizes) {
    fonts_ = std::move(definitions);
    font_sizes_ = std::move(sizes);
    fonts_changed_ = true;
}

const Context::AtlasFont* Context::atlas_font(const FontId& id) const {
    const AtlasFont* best = nullptr;
    float distance = 0;
    for (const auto& [key, f] : atlas_fonts_) {
        if (key.family != id.family) continue;
        const float d = std::abs(key.size - id.size);
        if (best == nullptr || d < distance) best = &f, distance = d;
    }
    if (best == nullptr && id.family != kProportional) return atlas_font(FontId{id.size, kProportional});
    return best;
}

ImFont* Context::font(const FontId& id) const {
    if (const AtlasFont* f = atlas_font(id)) return f->font;
    return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

float Context::font_line_size(const FontId& id) const {
    const AtlasFont* f = atlas_font(id);
    return id.size * (f ? f->line_per_em : 1.0f);
}

float Context::animate_bool(std::uint32_t id, bool value) {
    const float target = value ? 1.0f : 0.0f;
    const double now = time();
    const auto [it, fresh] = animations_.try_emplace(id, Animation{target, now});
    Animation& a = it->second;
    if (!fresh) {
        const float span = style().animation_time;
        if (span <= 0) {
            a.value = target;
        } else {
            const float step = float(std::max(0.0, now - a.time) / span);
            a.value = a.value < target ? std::min(target, a.value + step) : std::max(target, a.value - step);
        }
        a.time = now;
    }
    if (a.value != target) request_repaint();
    return a.value;
}

std::optional<bool> Context::open_state(std::uint32_t id) const {
    const auto it = open_states_.find(id);
    if (it == open_states_.end()) return std::nullopt;
    return it->second;
}

std::uint32_t Context::focused_id() const {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return 0;
    // A text field being edited holds the active id; otherwise the keyboard
    // focus is the navigation's item while its highlight shows.
    if (text_field_has_focus()) return g->ActiveId;
    return g->NavDisableHighlight ? 0 : g->NavId;
}

float Context::zoom_delta() const {
    float factor = 1;
    for (const Event& e : input_.events)
        if (const auto* z = std::get_if<ZoomEvent>(&e)) factor *= z->factor;
    return factor;
}

bool Context::text_field_has_focus() const {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
}

bool Context::wants_keyboard() const {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    // A widget under operation (a text field, a drag) or one with the visible keyboard focus,
    // except a focus on a modal area of this frame or the last: that is the area's own (it
    // goes back where it was once the area has closed), not the screen's behind it.
    if (g->ActiveId != 0) return true;
    if (g->NavId == 0 || g->NavDisableHighlight) return false;
    if (g->NavWindow == nullptr) return true;
    const std::uint32_t root = g->NavWindow->RootWindow->ID;
    const auto on = [&](const std::vector<std::uint32_t>& sheets) {
        return std::find(sheets.begin(), sheets.end(), root) != sheets.end();
    };
    return !on(keyboard_focus_.sheets_now) && !on(keyboard_focus_.sheets_before);
}

bool Context::popup_open() const {
    return ImGui::GetCurrentContext() != nullptr && ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopup);
}

// ---- Store ----------------------------------------------------------------

std::optional<std::string> Store::get_string(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}
void Store::set_string(const std::string& key, std::string value) { values_[key] = std::move(value); }
void Store::remove(const std::string& key) { values_.erase(key); }
void Store::flush() {
    // A failed write keeps the old file; the next flush tries again.
    (void)platform::write_string_store(file_, values_);
}

// ---- Runtime --------------------------------------------------------------

namespace {

platform::WindowApi window_api(GLFWwindow* w) {
    return glfwGetWindowAttrib(w, GLFW_CONTEXT_CREATION_API) == GLFW_EGL_CONTEXT_API ? platform::WindowApi::Egl
                                                                                      : platform::WindowApi::Glx;
}

// The GL context every window of the runner gets: 4.5 core through GLX or EGL.
void context_hints(platform::WindowApi api) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API,
                   api == platform::WindowApi::Glx ? GLFW_NATIVE_CONTEXT_API : GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
}

// ImGui's keyboard navigation, started in NewFrame; `hidden_before` tells whether the
// focus was hidden (given by the pointer) before it. An arrow key moves the focus only
// from a focus the user moved with the keyboard, or inside a menu or list: a widget that
// was clicked keeps no hold on the arrows, which then reach the frame's own shortcuts.
// With no item focused at all (after a modal area closed that had nothing to give back),
// ImGui turns the arrow into a request to focus the window's first item, shown with the
// ring once the frame ends: that request goes too, or the arrow after it lands on that item.
void navigate_with_arrows_only_from_keyboard_focus(bool hidden_before) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavMoveSubmitted || g.NavMoveDir == ImGuiDir_None || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) return;
    if (!hidden_before || g.ActiveId != 0 || ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopup)) return;
    ImGui::NavMoveRequestCancel();
    if (g.NavInitRequestFromMove) {
        g.NavInitRequest = false;
        g.NavInitRequestFromMove = false;
        g.NavInitResultId = 0;
    }
    g.NavDisableHighlight = true;
}

// Whether a window of the frame just built waits for a later frame to show as it
// is: ImGui hides a new window while it measures it and fits an auto-sized one in
// the frames after; those frames are drawn though no input comes.
bool windows_settling() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active) continue;
        if (w->Appearing || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 ||
            w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)
            return true;
    }
    return false;
}

// The current ImGui context's settings: no files, keyboard navigation, our key identifiers.
void configure_io() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Widgets take the keyboard focus and are activated from the keyboard (Space, Enter).
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = -1;
    const std::pair<ImGuiKey_, Key> map[] = {
        {ImGuiKey_Tab, Key::Tab}, {ImGuiKey_LeftArrow, Key::ArrowLeft}, {ImGuiKey_RightArrow, Key::ArrowRight},
        {ImGuiKey_UpArrow, Key::ArrowUp}, {ImGuiKey_DownArrow, Key::ArrowDown}, {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home}, {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert}, {ImGuiKey_Delete, Key::Delete}, {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space}, {ImGuiKey_Enter, Key::Enter}, {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::Enter}, {ImGuiKey_A, Key::A}, {ImGuiKey_C, Key::C}, {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X}, {ImGuiKey_Y, Key::Y}, {ImGuiKey_Z, Key::Z},
    };
    for (const auto& [imgui_key, key] : map) io.KeyMap[imgui_key] = int(key);
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A client message to the root window about `window`, as EWMH asks for state changes and moves.
void send_to_window_manager(GLFWwindow* w, const char* type, std::array<long, 5> data) {
    Display* d = glfwGetX11Display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = glfwGetX11Window(w);
    e.xclient.message_type = atom(d, type);
    e.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(d);
}

// Whether the window manager lists this state in the window's _NET_WM_STATE.
bool has_wm_state(GLFWwindow* w, const char* state) {
    Display* d = glfwGetX11Display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, glfwGetX11Window(w), atom(d, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    bool found = false;
    const Atom wanted = atom(d, state);
    if (data != nullptr && format == 32)
        for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<const Atom*>(data)[i] == wanted;
    if (data != nullptr) XFree(data);
    return found;
}

// The window manager's frame around the window (_NET_FRAME_EXTENTS: left, right, top, bottom).
FrameExtents frame_extents(GLFWwindow* w, float ppp) {
    Display* d = glfwGetX11Display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    FrameExtents e;
    if (XGetWindowProperty(d, glfwGetX11Window(w), atom(d, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
        const auto* v = reinterpret_cast<const long*>(data);
        e = {float(v[0]) / ppp, float(v[1]) / ppp, float(v[2]) / ppp, float(v[3]) / ppp};
    }
    if (data != nullptr) XFree(data);
    return e;
}

// The whole area and the work area of the monitor holding the window's middle (else the first).
void read_monitor_areas(GLFWwindow* w, float ppp, ViewportInfo& vp) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    vp.monitor_area = {};
    vp.work_area = {};
    if (monitors == nullptr || count == 0) return;
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(w, &x, &y);
    glfwGetWindowSize(w, &width, &height);
    const int cx = x + width / 2, cy = y + height / 2;
    GLFWmonitor* chosen = monitors[0];
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) {
            chosen = monitors[i];
            break;
        }
    }
    int mx = 0, my = 0;
    glfwGetMonitorPos(chosen, &mx, &my);
    if (const GLFWvidmode* mode = glfwGetVideoMode(chosen))
        vp.monitor_area = {{float(mx) / ppp, float(my) / ppp}, {float(mode->width) / ppp, float(mode->height) / ppp}};
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetMonitorWorkarea(chosen, &wx, &wy, &ww, &wh);
    vp.work_area = {{float(wx) / ppp, float(wy) / ppp}, {float(ww) / ppp, float(wh) / ppp}};
}

// Asks the window manager to move the window with the pointer, as a press on
// a title bar does; the window manager holds the pointer until the release.
void start_window_drag(GLFWwindow* w) {
    Display* d = glfwGetX11Display();
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(d, glfwGetX11Window(w), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // The press gave this window the pointer; the window manager needs it.
    XUngrabPointer(d, CurrentTime);
    constexpr long kMove = 8, kNormalApplication = 1;
    send_to_window_manager(w, "_NET_WM_MOVERESIZE", {rx, ry, kMove, Button1, kNormalApplication});
}

void show_cursor(GLFWwindow* w, CursorIcon icon, CursorIcon& shown, std::array<GLFWcursor*, 7>& cursors) {
    if (icon == shown) return;
    shown = icon;
    int shape = 0;
    switch (icon) {
        case CursorIcon::Default: break;
        case CursorIcon::PointingHand:
        case CursorIcon::Grab:
        case CursorIcon::Grabbing: shape = GLFW_HAND_CURSOR; break;
        case CursorIcon::Crosshair: shape = GLFW_CROSSHAIR_CURSOR; break;
        case CursorIcon::Text: shape = GLFW_IBEAM_CURSOR; break;
        case CursorIcon::ResizeHorizontal: shape = GLFW_HRESIZE_CURSOR; break;
    }
    GLFWcursor*& cursor = cursors[std::size_t(icon)];
    if (cursor == nullptr && shape != 0) cursor = glfwCreateStandardCursor(shape);
    glfwSetCursor(w, cursor);
}

}  // namespace

// A child viewport: its window, its own ImGui context over the main window's
// font atlas, and what its callbacks collected.
struct Runtime::Child {
    Surface surface;
    GLFWwindow* window = nullptr;
    ImGuiContext* imgui = nullptr;
    ViewportOptions options;
    bool shown = false;  // in the current frame
    double last_time = 0;
    CursorIcon shown_cursor = CursorIcon::Default;
    Image last_frame;
    std::unique_ptr<WindowCanvas> canvas;  // made and freed with the window's context current
};

namespace {

// What read_viewport last read of a window, and the watch that says when to read it again.
struct ViewportSeen {
    std::unique_ptr<ViewportWatch> watch;
    std::optional<ViewportInfo> info;
    std::array<int, 2> framebuffer{0, 0};  // pixels, as read with info
};

// By window, on the GUI thread; a window's entry goes with the window.
std::map<GLFWwindow*, ViewportSeen>& viewports_seen() {
    static std::map<GLFWwindow*, ViewportSeen> seen;
    return seen;
}

void forget_viewport(GLFWwindow* w) { viewports_seen().erase(w); }

}  // namespace

void make_context_current(GLFWwindow* window) {
    platform::prepare_window_context(window_api(window));
    glfwMakeContextCurrent(window);
}

double Runtime::now() const { return ctx_.shared_->clock(); }

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create(const WindowOptions& options,
                                                                    const AppCreator& creator, Clock clock) {
    std::unique_ptr<Runtime> rt(new Runtime);
    rt->ctx_.shared_->clock = clock ? std::move(clock) : Clock(monotonic_seconds);
    rt->ctx_.desktop_ = platform::read_desktop_look();

    if (options.persistence) {
        auto folder = options.storage ? options.storage : platform::storage_folder(options.app_name);
        if (folder) {
            rt->store_.file_ = *folder / "app.json";
            auto values = platform::read_string_store(rt->store_.file_);
            // An unreadable store starts empty and is replaced by the next save.
            if (values) rt->store_.values_ = std::move(*values);
            rt->persistence_ = true;
        }
    }

    if (glfwInit() != GLFW_TRUE) return std::unexpected(std::string("cannot open the display"));
    rt->main_.rt = rt.get();
    rt->ctx_.runtime_ = rt.get();
    const std::string title = options.title.empty() ? options.app_name : options.title;
    auto open_window = [&](platform::WindowApi api) {
        // GLFW makes a new window's context current for a moment to read its attributes.
        platform::prepare_window_context(api);
        context_hints(api);
        glfwWindowHint(GLFW_DECORATED, options.decorations ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
        // The window's class is the application's name whatever the title (the desktop entry's StartupWMClass).
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
        return glfwCreateWindow(int(std::lround(options.inner_size.x)), int(std::lround(options.inner_size.y)),
                                title.c_str(), nullptr, nullptr);
    };
    // GLFW's reason for each window it could not make (a library it could not load, a context
    // the driver refused), for the start error.
    std::string reasons;
    const auto note_reason = [&reasons] {
        const char* why = nullptr;
        if (glfwGetError(&why) == GLFW_NO_ERROR || why == nullptr) return;
        reasons += reasons.empty() ? ": " : "; ";
        reasons += why;
    };
    rt->window_ = open_window(options.context_api);
    if (rt->window_ == nullptr) note_reason();
    // A display without GLX (or without a GLX 4.5 core context): EGL.
    if (rt->window_ == nullptr && options.context_api == platform::WindowApi::Glx) {
        rt->window_ = open_window(platform::WindowApi::Egl);
        if (rt->window_ == nullptr) note_reason();
    }
    if (rt->window_ == nullptr) return std::unexpected("cannot create the window" + reasons);
    make_context_current(rt->window_);
    glfwSwapInterval(0);

    auto gpu = platform::adopt_current_context(window_api(rt->window_) == platform::WindowApi::Glx ? "OpenGL (GLFW, GLX)"
                                                                                                   : "OpenGL (GLFW, EGL)");
    if (!gpu) return std::unexpected(std::string("GPU renderer unavailable"));
    rt->gpu_ = std::move(*gpu);

    if (!options.icon_png.empty()) {
        auto icon = decode_png(options.icon_png);
        if (!icon) return std::unexpected(icon.error());
        GLFWimage image{int(icon->width), int(icon->height), icon->rgba.data()};
        glfwSetWindowIcon(rt->window_, 1, &image);
    }

    GLFWwindow* w = rt->window_;
    rt->install_callbacks(w, rt->main_);
    rt->on_files_dropped_ = options.on_files_dropped;
    glfwSetDropCallback(w, Callbacks::drop);

    IMGUI_CHECKVERSION();
    rt->imgui_ = ImGui::CreateContext();
    configure_io();

    if (!ImGui_ImplOpenGL3_Init("#version 410 core"))
        return std::unexpected(std::string("GPU renderer unavailable"));
    rt->backend_ready_ = true;
    // A switch for comparisons: every frame drawn whole, straight into the window.
    const char* full = std::getenv("ORVO_UI_FULL_REDRAW");
    rt->full_redraw_ = full != nullptr && std::string_view(full) == "1";
    rt->solid_fills_ = std::make_unique<SolidFills>();
    rt->update_scale();
    rt->rebuild_fonts();
    rt->next_save_ = rt->now() + 30;

    CreationContext cc{rt->ctx_, rt->store(), rt->gpu_};
    auto app = creator(cc);
    if (!app) return std::unexpected(app.error());
    rt->app_ = std::move(*app);
    rt->next_save_ = rt->now() + double(rt->app_->auto_save_interval().count());
    if (options.min_inner_size) {
        const float s = rt->ctx_.viewport_.pixels_per_point / rt->ctx_.zoom_;
        glfwSetWindowSizeLimits(w, int(std::lround(options.min_inner_size->x * s)),
                                int(std::lround(options.min_inner_size->y * s)), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    if (options.visible) glfwShowWindow(w);
    rt->ctx_.request_repaint();
    return rt;
}

Runtime::~Runtime() {
    if (imgui_ != nullptr) {
        close_children(true);
        make_context_current(window_);
        app_.reset();
        canvas_.reset();
        solid_fills_.reset();
        if (backend_ready_) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(static_cast<ImGuiContext*>(imgui_));
    }
    app_.reset();
    gpu_.reset();
    if (window_ != nullptr) {
        // GLFW releases the context of a window it destroys while current: the window's own
        // interface must be the thread's then (the application's teardown may have used a headless one).
        make_context_current(window_);
        forget_viewport(window_);
        glfwDestroyWindow(window_);
    }
    glfwTerminate();
}

void Runtime::update_scale() {
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(window_, &sx, &sy);
    ctx_.viewport_.pixels_per_point = std::max(0.25f, sx) * ctx_.zoom_;
}

void Runtime::rebuild_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    const float ppp = ctx_.viewport_.pixels_per_point;
    if (ppp == fonts_ppp_ && !ctx_.fonts_changed_) return;
    if (fonts_ppp_ != 0) ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts->Clear();
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> r;
        for (const std::uint32_t c : glyph_ranges()) r.push_back(ImWchar(c));
        return r;
    }();
    // One atlas font per (family, size): the family's fonts merged in its order, so that a
    // glyph comes from the first font that has it.
    ctx_.atlas_fonts_.clear();
    const FontDefinitions& defs = ctx_.fonts_;
    for (const FontId& id : ctx_.font_sizes_) {
        const auto family = defs.families.find(id.family);
        if (family == defs.families.end() || ctx_.atlas_fonts_.contains(id)) continue;
        ImFont* font = nullptr;
        float first_ratio = 1;
        for (const std::string& name : family->second) {
            const auto data = defs.font_data.find(name);
            if (data == defs.font_data.end()) continue;
            // Every font of the family at the same em.
            const float ratio = data->second.bytes.empty() ? 1.0f : line_per_em(data->second.bytes);
            if (font == nullptr) first_ratio = ratio;
            ImFontConfig config;
            config.MergeMode = font != nullptr;
            config.SizePixels = id.size * ratio * ppp;
            config.GlyphRanges = ranges.data();
            config.FontDataOwnedByAtlas = false;
            ImFont* added = nullptr;
            if (data->second.bytes.empty()) {
                added = io.Fonts->AddFontDefault(&config);
            } else {
                std::snprintf(config.Name, sizeof config.Name, "%s, %.1fpt", name.c_str(), double(id.size));
                added = io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second.bytes.data()),
                                                       int(data->second.bytes.size()), config.SizePixels, &config, ranges.data());
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) ctx_.atlas_fonts_[id] = {font, first_ratio};
    }
    if (io.Fonts->Fonts.empty()) {
        ImFontConfig config;
        config.SizePixels = 13.0f * ppp;
        io.Fonts->AddFontDefault(&config);
    }
    // The body font is ImGui's default.
    io.FontDefault = ctx_.font(ctx_.style().font(kBody));
    io.FontGlobalScale = 1.0f / ppp;
    if (fonts_ppp_ != 0) ImGui_ImplOpenGL3_CreateFontsTexture();
    ++font_builds_;
    fonts_ppp_ = ppp;
    ctx_.fonts_changed_ = false;
}

std::uint64_t Runtime::x11_window() const { return glfwGetX11Window(window_); }

void Runtime::inject(Event event) { main_.events.queue.push_back(std::move(event)); }

void Runtime::poll() { glfwPollEvents(); }

bool Runtime::any_pending() const {
    if (main_.events.pending()) return true;
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c.second->surface.events.pending(); });
}

bool Runtime::wait(double limit) {
    std::optional<double> deadline;
    {
        std::lock_guard lock(ctx_.shared_->mutex);
        deadline = ctx_.shared_->deadline;
    }
    const double save_at = next_save_;
    const double t = now();
    const double until = std::min(deadline ? std::min(*deadline, save_at) : save_at, t + limit);
    if (!any_pending() && until > t)
        glfwWaitEventsTimeout(until - t);
    else
        glfwPollEvents();
    const double after = now();
    if (next_save_ <= after) {
        save_now();
        next_save_ = after + double(app_->auto_save_interval().count());
    }
    const bool woken = woken_from_outside.exchange(false);
    std::lock_guard lock(ctx_.shared_->mutex);
    return woken || any_pending() || (ctx_.shared_->deadline && *ctx_.shared_->deadline <= after);
}

void Runtime::feed_interface(std::vector<Event>& events, WindowEvents& into) {
    ImGuiIO& io = ImGui::GetIO();
    // A key or button changes at most once per frame in each direction, so that the widgets see
    // every press and every release (a press after a release in one batch waits as well).
    std::vector<bool> pressed_now(kKeyCount, false), released_now(kKeyCount, false);
    bool button_pressed_now[3] = {false, false, false};
    bool button_released_now[3] = {false, false, false};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (const auto* k = std::get_if<KeyEvent>(&e)) {
            const auto n = static_cast<std::size_t>(k->key);
            if ((!k->pressed && pressed_now[n]) || (k->pressed && !k->repeat && released_now[n])) {
                // Released in the frame it was pressed (or pressed again after its release):
                // the change waits for the next frame so that the widgets see the key down once.
                into.deferred.assign(events.begin() + std::ptrdiff_t(i), events.end());
                break;
            }
            if (k->pressed) pressed_now[n] = true;
            else released_now[n] = true;
            io.KeysDown[n] = k->pressed;
            // The physical modifiers: the interface's text fields keep Ctrl+A/C/V/X/Z.
            io.KeyCtrl = k->modifiers.command;
            io.KeySuper = k->modifiers.ctrl;
            io.KeyAlt = k->modifiers.alt;
            io.KeyShift = k->modifiers.shift;
        } else if (const auto* t = std::get_if<TextEvent>(&e)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (const auto* p = std::get_if<PointerMoved>(&e)) {
            io.MousePos = {p->pos.x, p->pos.y};
        } else if (std::holds_alternative<PointerGone>(e)) {
            io.MousePos = {-FLT_MAX, -FLT_MAX};
        } else if (const auto* b = std::get_if<ButtonEvent>(&e)) {
            const auto n = static_cast<std::size_t>(b->button);
            if ((!b->pressed && button_pressed_now[n]) || (b->pressed && button_released_now[n])) {
                into.deferred.assign(events.begin() + std::ptrdiff_t(i), events.end());
                break;
            }
            if (b->pressed) button_pressed_now[n] = true;
            else button_released_now[n] = true;
            io.MousePos = {b->pos.x, b->pos.y};
            io.MouseDown[n] = b->pressed;
        } else if (const auto* wheel = std::get_if<WheelEvent>(&e)) {
            const float lines = wheel->unit == WheelUnit::Line ? 1.0f : wheel->unit == WheelUnit::Point ? 1.0f / 20 : 10.0f;
            io.MouseWheel += wheel->delta.y * lines;
            io.MouseWheelH += wheel->delta.x * lines;
        } else if (const auto* f = std::get_if<FocusEvent>(&e)) {
            io.AddFocusEvent(f->focused);
        }
    }
}

void Runtime::apply_cursor() { show_cursor(window_, ctx_.cursor_, shown_cursor_, cursors_); }

void Runtime::apply_commands(GLFWwindow* w, std::vector<ViewportCommand> commands, WindowEvents& events) {
    for (const ViewportCommand c : commands) {
        switch (c) {
            case ViewportCommand::Close: events.close_requested = true; break;
            case ViewportCommand::CancelClose: break;
            case ViewportCommand::Visible: glfwShowWindow(w); break;
            case ViewportCommand::Hidden: glfwHideWindow(w); break;
            case ViewportCommand::Minimize: glfwIconifyWindow(w); break;
            case ViewportCommand::Restore: glfwRestoreWindow(w); break;
            case ViewportCommand::Focus: glfwFocusWindow(w); break;
            case ViewportCommand::Maximize: glfwMaximizeWindow(w); break;
            // Full screen as the window manager's state of the window, at the
            // screen's own mode (GLFW's monitor windows would change modes).
            case ViewportCommand::Fullscreen:
            case ViewportCommand::Windowed:
                send_to_window_manager(w, "_NET_WM_STATE",
                                       {c == ViewportCommand::Fullscreen ? 1 : 0,
                                        long(atom(glfwGetX11Display(), "_NET_WM_STATE_FULLSCREEN")), 0, 1, 0});
                break;
            case ViewportCommand::StartDrag:
                start_window_drag(w);
                // The window manager takes the release: the interface gets one so that no button stays held.
                events.queue.push_back(ButtonEvent{Callbacks::pointer(w), PointerButton::Primary, false, {}});
                break;
        }
    }
}

void Runtime::apply_placement(GLFWwindow* w) {
    const float ppp = ctx_.viewport_.pixels_per_point;
    if (ctx_.position_command_)
        glfwSetWindowPos(w, int(std::lround(ctx_.position_command_->x * ppp)), int(std::lround(ctx_.position_command_->y * ppp)));
    if (ctx_.size_command_)
        glfwSetWindowSize(w, int(std::lround(ctx_.size_command_->x * ppp)), int(std::lround(ctx_.size_command_->y * ppp)));
    if (ctx_.opacity_command_) glfwSetWindowOpacity(w, std::clamp(*ctx_.opacity_command_, 0.0f, 1.0f));
    ctx_.position_command_.reset();
    ctx_.size_command_.reset();
    ctx_.opacity_command_.reset();
}

void Runtime::read_viewport(GLFWwindow* w, ViewportInfo& vp, std::array<int, 2>& size) {
    const float ppp = ctx_.viewport_.pixels_per_point;
    ViewportSeen& seen = viewports_seen()[w];
    if (!seen.watch) seen.watch = std::make_unique<ViewportWatch>(glfwGetX11Display(), glfwGetX11Window(w));
    // The X server's answers stay the same until it sends an event about them.
    const bool changed = seen.watch->changed() || static_cast<Surface*>(glfwGetWindowUserPointer(w))->events.changed;
    if (!changed && seen.info && seen.info->pixels_per_point == ppp) {
        const bool close_requested = vp.close_requested;
        vp = *seen.info;
        vp.close_requested = close_requested;
        size = seen.framebuffer;
        return;
    }
    int fw = 0, fh = 0, x = 0, y = 0;
    glfwGetFramebufferSize(w, &fw, &fh);
    seen.framebuffer = size = {fw, fh};
    glfwGetWindowPos(w, &x, &y);
    vp.pixels_per_point = ppp;
    vp.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) != 0;
    vp.minimized = glfwGetWindowAttrib(w, GLFW_ICONIFIED) != 0;
    vp.maximized = glfwGetWindowAttrib(w, GLFW_MAXIMIZED) != 0;
    vp.visible = glfwGetWindowAttrib(w, GLFW_VISIBLE) != 0;
    vp.opacity = glfwGetWindowOpacity(w);
    vp.fullscreen = has_wm_state(w, "_NET_WM_STATE_FULLSCREEN");
    vp.x11_window = std::uint32_t(glfwGetX11Window(w));
    vp.inner_size = {float(fw) / ppp, float(fh) / ppp};
    vp.position = {float(x) / ppp, float(y) / ppp};
    vp.frame_extents = frame_extents(w, ppp);
    read_monitor_areas(w, ppp, vp);
    seen.info = vp;
}

void Runtime::read_frame(int fw, int fh, const WindowCanvas* canvas, Image& img) {
    if (fw <= 0 || fh <= 0) return;
    img.width = std::uint32_t(fw);
    img.height = std::uint32_t(fh);
    img.rgba.assign(std::size_t(fw) * fh * 4, 0);
    if (canvas != nullptr && canvas->framebuffer() != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->framebuffer());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glReadBuffer(GL_BACK);
    }
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The framebuffer's rows count from the bottom.
    const std::size_t row = std::size_t(fw) * 4;
    for (int y = 0; y < fh / 2; ++y)
        std::swap_ranges(img.rgba.begin() + std::ptrdiff_t(y * row), img.rgba.begin() + std::ptrdiff_t((y + 1) * row),
                         img.rgba.begin() + std::ptrdiff_t((fh - 1 - y) * row));
}

const WindowCanvas* Runtime::render_interface(GLFWwindow* window, int fw, int fh, const std::array<float, 4>& clear,
                                              std::unique_ptr<WindowCanvas>& canvas) {
    ImDrawData* data = ImGui::GetDrawData();
    // GPU work of the hooks (the preview's compositor) may have left another framebuffer bound
    // and the sRGB encoding on; the interface's colours are sRGB already.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    if (!full_redraw_ && !canvas)
        canvas = std::make_unique<WindowCanvas>(window_api(window) == platform::WindowApi::Glx,
                                                [window] { glfwSwapBuffers(window); });
    WindowCanvas* kept = canvas && canvas->bind(fw, fh) ? canvas.get() : nullptr;
    const Pixels whole{0, 0, fw, fh};
    std::vector<Pixels> rects{whole};
    if (kept != nullptr && data != nullptr) {
        const FrameKey key = FrameKey::of(*data, fw, fh, clear, ImGui::GetIO().Fonts->TexID, font_builds_);
        rects = kept->damage.changed(*data, key, ctx_.textures());
        if (!(rects.size() == 1 && rects.front() == whole) && !rects.empty() &&
            !kept->damage.restrict_to(*data, rects))
            rects.assign(1, whole);
    }
    redrawn_pixels_ = 0;
    for (const Pixels& r : rects) redrawn_pixels_ += r.area();
    glViewport(0, 0, fw, fh);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    if (rects.size() == 1 && rects.front() == whole) {
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // Only the changed rectangles: the rest of the kept picture stays.
        glEnable(GL_SCISSOR_TEST);
        for (const Pixels& r : rects) {
            glScissor(r.x0, fh - r.y1, r.x1 - r.x0, r.y1 - r.y0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    if (!rects.empty()) {
        resolve_textures(data, ctx_.textures());
        cut_covered(data, ctx_.textures());
        solid_fills_->split(data, ctx_.textures());
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    if (kept != nullptr) kept->present(rects);
    return kept;
}

bool Runtime::frame() {
    make_context_current(window_);
    {
        std::lock_guard lock(ctx_.shared_->mutex);
        ctx_.shared_->deadline.reset();
    }
    const double t = now();
    if (ctx_.zoom_changed_) ctx_.zoom_changed_ = false;
    update_scale();
    rebuild_fonts();

    const float ppp = ctx_.viewport_.pixels_per_point;
    ViewportInfo& vp = ctx_.viewport_;
    vp.close_requested = main_.events.close_requested;
    main_.events.close_requested = false;
    // The size comes with the record: asking the X server every frame is a round trip that
    // waits for whatever it is still drawing.
    std::array<int, 2> framebuffer{0, 0};
    read_viewport(window_, vp, framebuffer);
    const int fw = framebuffer[0], fh = framebuffer[1];
    // Resized, rescaled or exposed: the window's pixels need the kept picture again.
    if (main_.events.changed && canvas_) canvas_->window_lost();
    main_.events.changed = false;

    RawInput& input = ctx_.input_;
    input.events = std::move(main_.events.deferred);
    main_.events.deferred.clear();
    input.events.insert(input.events.end(), std::make_move_iterator(main_.events.queue.begin()),
                        std::make_move_iterator(main_.events.queue.end()));
    main_.events.queue.clear();
    input.time = t;
    input.screen_size = vp.inner_size;
    input.modifiers = modifiers_from_glfw(held_glfw_mods(window_));
    input.focused = vp.focused;
    const bool had_input = !input.events.empty();
    ctx_.commands_.clear();
    ctx_.position_command_.reset();
    ctx_.size_command_.reset();
    ctx_.opacity_command_.reset();
    ctx_.viewport_id_ = 0;

    app_->raw_input_hook(ctx_, input);
    app_->logic(ctx_);

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {vp.inner_size.x, vp.inner_size.y};
    io.DisplayFramebufferScale = {ppp, ppp};
    io.DeltaTime = float(std::max(1e-4, t - last_time_));
    last_time_ = t;
    std::vector<Event> replay = input.events;
    focus::take_keys(ctx_, replay);
    feed_interface(replay, main_.events);
    apply_style_to_imgui(ctx_.style());
    ctx_.cursor_ = CursorIcon::Default;
    ctx_.access_.clear();
    ctx_.cut_texts_.clear();
    ctx_.placed_texts_.clear();
    ctx_.previous_modals_ = std::move(ctx_.modals_);
    ctx_.modals_.clear();

    for (auto& [id, child] : children_) child->shown = false;
    ctx_.panel_space_ = {0, 0, vp.inner_size.x, vp.inner_size.y};
    ImGui_ImplOpenGL3_NewFrame();
    const bool focus_hidden = ImGui::GetCurrentContext()->NavDisableHighlight;
    ImGui::NewFrame();
    navigate_with_arrows_only_from_keyboard_focus(focus_hidden);
    focus::begin_frame(ctx_);
    app_->ui(ctx_);
    focus::end_frame(ctx_);
    ImGui::Render();
    if (windows_settling()) ctx_.request_repaint();
    close_children(false);
    apply_cursor();

    const WindowCanvas* kept = render_interface(window_, fw, fh, app_->clear_color(ctx_), canvas_);
    if (read_back_) read_frame(fw, fh, kept, last_frame_);
    if (kept == nullptr) glfwSwapBuffers(window_);
    ++ctx_.frame_number_;
    if (ctx_.copied_text_) {
        glfwSetClipboardString(window_, ctx_.copied_text_->c_str());
        ctx_.copied_text_.reset();
    }
    if (ctx_.title_) {
        glfwSetWindowTitle(window_, ctx_.title_->c_str());
        ctx_.title_.reset();
    }

    // The interface settles one frame after input (hover, layout), and a held-back release needs its frame.
    if (had_input || !main_.events.deferred.empty()) ctx_.request_repaint();

    bool cancelled = false;
    bool close = vp.close_requested;
    for (const ViewportCommand cmd : ctx_.commands_) {
        if (cmd == ViewportCommand::CancelClose) cancelled = true;
        if (cmd == ViewportCommand::Close) close = true;
    }
    std::erase(ctx_.commands_, ViewportCommand::Close);
    apply_commands(window_, std::move(ctx_.commands_), main_.events);
    ctx_.commands_.clear();
    apply_placement(window_);
    if (close && !cancelled) {
        save_now();
        return false;
    }
    return true;
}

// ---- Child viewports ------------------------------------------------------

void Context::show_viewport_immediate(ViewportId id, const ViewportOptions& options, const std::function<void(Context&)>& body) {
    // Child viewports belong to the main window's frame; none inside another.
    if (runtime_ != nullptr && viewport_id_ == 0 && id != 0) runtime_->draw_child(id, options, body);
}

void Runtime::install_callbacks(GLFWwindow* w, Surface& surface) {
    glfwSetWindowUserPointer(w, &surface);
    glfwSetKeyCallback(w, Callbacks::key);
    glfwSetCharCallback(w, Callbacks::text);
    glfwSetCursorPosCallback(w, Callbacks::cursor);
    glfwSetCursorEnterCallback(w, Callbacks::enter);
    glfwSetMouseButtonCallback(w, Callbacks::button);
    glfwSetScrollCallback(w, Callbacks::scroll);
    glfwSetWindowFocusCallback(w, Callbacks::focus);
    glfwSetWindowCloseCallback(w, Callbacks::close);
    glfwSetFramebufferSizeCallback(w, Callbacks::changed);
    glfwSetWindowSizeCallback(w, Callbacks::changed);
    glfwSetWindowContentScaleCallback(w, Callbacks::scale);
    glfwSetWindowRefreshCallback(w, Callbacks::refresh);
    glfwSetDropCallback(w, Callbacks::drop);
}

namespace {

int glfw_bool(bool on) { return on ? GLFW_TRUE : GLFW_FALSE; }

}  // namespace

void Runtime::draw_child(ViewportId id, const ViewportOptions& o, const std::function<void(Context&)>& body) {
    ImGuiContext* main_imgui = ImGui::GetCurrentContext();
    ImGuiIO& main_io = ImGui::GetIO();
    ImFontAtlas* atlas = main_io.Fonts;
    const float ppp = ctx_.viewport_.pixels_per_point;
    auto pixels = [ppp](float points) { return int(std::lround(points * ppp)); };
    std::unique_ptr<Child>& slot = children_[id];
    if (!slot) {
        auto c = std::make_unique<Child>();
        c->surface.rt = this;
        c->options = o;
        context_hints(window_api(window_));
        glfwWindowHint(GLFW_DECORATED, glfw_bool(o.decorations));
        glfwWindowHint(GLFW_RESIZABLE, glfw_bool(o.resizable));
        glfwWindowHint(GLFW_FLOATING, glfw_bool(o.floating));
        glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, glfw_bool(o.transparent));
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, glfw_bool(o.active));
        // Its GL context shares the main one's objects: the font atlas texture and the registered textures.
        platform::prepare_window_context(window_api(window_));
        c->window = glfwCreateWindow(std::max(1, pixels(o.inner_size.x)), std::max(1, pixels(o.inner_size.y)), o.title.c_str(),
                                     nullptr, window_);
        if (c->window == nullptr) {
            children_.erase(id);
            return;
        }
        install_callbacks(c->window, c->surface);
        if (!o.active) {
            // A user time of 0 before mapping: the window manager does not focus the window.
            Display* d = glfwGetX11Display();
            const long zero = 0;
            XChangeProperty(d, glfwGetX11Window(c->window), atom(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&zero), 1);
        }
        if (o.position) glfwSetWindowPos(c->window, pixels(o.position->x), pixels(o.position->y));
        make_context_current(c->window);
        glfwSwapInterval(0);
        const ImTextureID atlas_texture = atlas->TexID;
        c->imgui = ImGui::CreateContext(atlas);
        ImGui::SetCurrentContext(c->imgui);
        configure_io();
        const bool ready = ImGui_ImplOpenGL3_Init("#version 410 core") && ImGui_ImplOpenGL3_CreateDeviceObjects();
        // The backend made a texture of its own from the atlas; the main window's, shared, serves both.
        if (ready) ImGui_ImplOpenGL3_DestroyFontsTexture();
        atlas->SetTexID(atlas_texture);
        slot = std::move(c);
        if (!ready) {
            close_children(false);  // not shown yet in this frame: closed again
            return;
        }
        glfwShowWindow(slot->window);
        make_context_current(window_);
        ImGui::SetCurrentContext(main_imgui);
    }
    Child& c = *slot;
    c.shown = true;
    GLFWwindow* w = c.window;
    // Options changed since the window opened.
    if (o.title != c.options.title) glfwSetWindowTitle(w, o.title.c_str());
    if (o.inner_size != c.options.inner_size) glfwSetWindowSize(w, pixels(o.inner_size.x), pixels(o.inner_size.y));
    if (o.position && o.position != c.options.position) glfwSetWindowPos(w, pixels(o.position->x), pixels(o.position->y));
    if (o.decorations != c.options.decorations) glfwSetWindowAttrib(w, GLFW_DECORATED, glfw_bool(o.decorations));
    if (o.resizable != c.options.resizable) glfwSetWindowAttrib(w, GLFW_RESIZABLE, glfw_bool(o.resizable));
    if (o.floating != c.options.floating) glfwSetWindowAttrib(w, GLFW_FLOATING, glfw_bool(o.floating));
    c.options = o;

    ImFont* body_font = main_io.FontDefault;
    const float font_scale = main_io.FontGlobalScale;
    make_context_current(w);
    ImGui::SetCurrentContext(c.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // The child becomes the context's viewport for the body.
    ViewportInfo info;
    info.close_requested = c.surface.events.close_requested;
    c.surface.events.close_requested = false;
    std::array<int, 2> framebuffer{0, 0};
    read_viewport(w, info, framebuffer);
    const int fw = framebuffer[0], fh = framebuffer[1];
    if (c.surface.events.changed && c.canvas) c.canvas->window_lost();
    c.surface.events.changed = false;
    std::vector<Event> events = std::move(c.surface.events.deferred);
    c.surface.events.deferred.clear();
    events.insert(events.end(), std::make_move_iterator(c.surface.events.queue.begin()),
                  std::make_move_iterator(c.surface.events.queue.end()));
    c.surface.events.queue.clear();
    const bool had_input = !events.empty();

    const double t = now();
    io.DisplaySize = {info.inner_size.x, info.inner_size.y};
    io.DisplayFramebufferScale = {ppp, ppp};
    io.DeltaTime = float(std::max(1e-4, t - c.last_time));
    c.last_time = t;
    io.FontDefault = body_font;
    io.FontGlobalScale = font_scale;
    feed_interface(events, c.surface.events);
    apply_style_to_imgui(ctx_.style());

    ViewportInfo main_info = std::exchange(ctx_.viewport_, info);
    std::vector<ViewportCommand> main_commands = std::exchange(ctx_.commands_, {});
    const auto main_position = std::exchange(ctx_.position_command_, std::nullopt);
    const auto main_size = std::exchange(ctx_.size_command_, std::nullopt);
    const auto main_opacity = std::exchange(ctx_.opacity_command_, std::nullopt);
    const CursorIcon main_cursor = std::exchange(ctx_.cursor_, CursorIcon::Default);
    const auto main_panel_space = std::exchange(ctx_.panel_space_, {0, 0, info.inner_size.x, info.inner_size.y});
    ctx_.viewport_id_ = id;

    ImGui_ImplOpenGL3_NewFrame();
    const bool focus_hidden = ImGui::GetCurrentContext()->NavDisableHighlight;
    ImGui::NewFrame();
    navigate_with_arrows_only_from_keyboard_focus(focus_hidden);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##viewport", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    body(ctx_);
    ImGui::End();
    ImGui::Render();
    if (windows_settling()) ctx_.request_repaint();

    std::vector<ViewportCommand> commands = std::exchange(ctx_.commands_, std::move(main_commands));
    show_cursor(w, ctx_.cursor_, c.shown_cursor, cursors_);
    ctx_.cursor_ = main_cursor;
    ctx_.panel_space_ = main_panel_space;
    ctx_.viewport_ = main_info;
    ctx_.viewport_id_ = 0;
    const WindowCanvas* kept = render_interface(w, fw, fh, o.clear_color.value_or(app_->clear_color(ctx_)), c.canvas);
    if (read_back_) read_frame(fw, fh, kept, c.last_frame);
    if (kept == nullptr) glfwSwapBuffers(w);
    apply_commands(w, std::move(commands), c.surface.events);
    apply_placement(w);
    ctx_.position_command_ = main_position;
    ctx_.size_command_ = main_size;
    ctx_.opacity_command_ = main_opacity;
    if (had_input || !c.surface.events.deferred.empty()) ctx_.request_repaint();

    ImGui::SetCurrentContext(main_imgui);
    make_context_current(window_);
}

void Runtime::close_children(bool all) {
    if (children_.empty()) return;
    ImGuiContext* main_imgui = ImGui::GetCurrentContext();
    for (auto it = children_.begin(); it != children_.end();) {
        Child& c = *it->second;
        if (!all && c.shown) {
            ++it;
            continue;
        }
        make_context_current(c.window);
        c.canvas.reset();
        if (c.imgui != nullptr) {
            ImGui::SetCurrentContext(c.imgui);
            // Its font texture is none of its own: the shared one stays.
            if (ImGui::GetIO().BackendRendererUserData != nullptr) ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(c.imgui);
        }
        forget_viewport(c.window);
        glfwDestroyWindow(c.window);
        it = children_.erase(it);
    }
    ImGui::SetCurrentContext(main_imgui);
    make_context_current(window_);
}

GLFWwindow* Runtime::child_window(ViewportId id) const {
    const auto it = children_.find(id);
    return it == children_.end() ? nullptr : it->second->window;
}

std::uint64_t Runtime::child_x11_window(ViewportId id) const {
    GLFWwindow* w = child_window(id);
    return w == nullptr ? 0 : glfwGetX11Window(w);
}

const Image* Runtime::child_frame(ViewportId id) const {
    const auto it = children_.find(id);
    return it == children_.end() || it->second->last_frame.rgba.empty() ? nullptr : &it->second->last_frame;
}

void Runtime::save_now() {
    if (!persistence_) return;
    app_->save(store_);
    store_.flush();
}

std::expected<void, std::string> run_native(const WindowOptions& options, const AppCreator& creator) {
    auto rt = Runtime::create(options, creator);
    if (!rt) return std::unexpected(rt.error());
    for (;;) {
        if (!(*rt)->wait()) continue;
        if (!(*rt)->frame()) return {};
    }
}

}  // namespace orvo::ui::tk
