// The runner over GLFW (window, input, waiting) and Dear ImGui (the widgets,
// fed from our own raw queue, drawn by its OpenGL 3 backend).

#include "orvo_ui/toolkit/runtime.hpp"

#include "imgui_style.hpp"

#include "orvo_platform/app_storage.hpp"
#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_platform/gpu_context.hpp"
#include "orvo_core/utf8.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <imgui.h>
#include <imgui_freetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <backends/imgui_impl_opengl3.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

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

Runtime* runtime_of(GLFWwindow* w) { return static_cast<Runtime*>(glfwGetWindowUserPointer(w)); }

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
    static Vec2 points(GLFWwindow* w, double x, double y) {
        const float ppp = runtime_of(w)->ctx_.viewport_.pixels_per_point;
        int ww = 0, wh = 0, fw = 0, fh = 0;
        glfwGetWindowSize(w, &ww, &wh);
        glfwGetFramebufferSize(w, &fw, &fh);
        const double sx = ww > 0 ? double(fw) / ww : 1, sy = wh > 0 ? double(fh) / wh : 1;
        return {float(x * sx / ppp), float(y * sy / ppp)};
    }
    static void key(GLFWwindow* w, int glfw_key, int, int action, int mods) {
        const auto k = key_from_glfw(glfw_key);
        if (!k) return;
        Modifiers m = modifiers_from_glfw(mods);
        with_own_flag(*k, action != GLFW_RELEASE, m);
        runtime_of(w)->queue_.push_back(KeyEvent{*k, action != GLFW_RELEASE, action == GLFW_REPEAT, m});
    }
    static void text(GLFWwindow* w, unsigned int c) {
        // X types "R" for Super+Shift+R and a control character for Ctrl+R: text
        // made with the command or control key held is no text.
        const int mods = held_glfw_mods(w);
        if ((mods & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER)) != 0) return;
        std::string s;
        core::utf8::append_scalar(s, c);
        runtime_of(w)->queue_.push_back(TextEvent{std::move(s)});
    }
    static void cursor(GLFWwindow* w, double x, double y) { runtime_of(w)->queue_.push_back(PointerMoved{points(w, x, y)}); }
    static void enter(GLFWwindow* w, int entered) {
        if (!entered) runtime_of(w)->queue_.push_back(PointerGone{});
    }
    static void button(GLFWwindow* w, int b, int action, int mods) {
        if (b > GLFW_MOUSE_BUTTON_MIDDLE) return;
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        const PointerButton which = b == GLFW_MOUSE_BUTTON_LEFT    ? PointerButton::Primary
                                    : b == GLFW_MOUSE_BUTTON_RIGHT ? PointerButton::Secondary
                                                                   : PointerButton::Middle;
        runtime_of(w)->queue_.push_back(ButtonEvent{points(w, x, y), which, action == GLFW_PRESS, modifiers_from_glfw(mods)});
    }
    static void scroll(GLFWwindow* w, double dx, double dy) {
        const int mods = held_glfw_mods(w);
        if ((mods & GLFW_MOD_CONTROL) != 0) {
            runtime_of(w)->queue_.push_back(ZoomEvent{float(std::exp(dy * 0.1))});
            return;
        }
        runtime_of(w)->queue_.push_back(WheelEvent{WheelUnit::Line, {float(dx), float(dy)}, modifiers_from_glfw(mods)});
    }
    static void focus(GLFWwindow* w, int focused) {
        runtime_of(w)->focused_ = focused != 0;
        runtime_of(w)->queue_.push_back(FocusEvent{focused != 0});
    }
    static void close(GLFWwindow* w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        runtime_of(w)->close_requested_ = true;
    }
    static void changed(GLFWwindow* w, int, int) { runtime_of(w)->window_changed_ = true; }
    static void scale(GLFWwindow* w, float, float) { runtime_of(w)->window_changed_ = true; }
    static void refresh(GLFWwindow* w) { runtime_of(w)->window_changed_ = true; }
    static void drop(GLFWwindow* w, int count, const char** paths) {
        Runtime* rt = runtime_of(w);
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
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, options.decorations ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);

    const std::string title = options.title.empty() ? options.app_name : options.title;
    rt->window_ = glfwCreateWindow(int(std::lround(options.inner_size.x)), int(std::lround(options.inner_size.y)),
                                   title.c_str(), nullptr, nullptr);
    if (rt->window_ == nullptr) return std::unexpected(std::string("cannot create the window"));
    glfwSetWindowUserPointer(rt->window_, rt.get());
    glfwMakeContextCurrent(rt->window_);
    glfwSwapInterval(0);

    auto gpu = platform::adopt_current_context("OpenGL (GLFW, EGL)");
    if (!gpu) return std::unexpected(std::string("GPU renderer unavailable"));
    rt->gpu_ = std::move(*gpu);

    if (!options.icon_png.empty()) {
        auto icon = decode_png(options.icon_png);
        if (!icon) return std::unexpected(icon.error());
        GLFWimage image{int(icon->width), int(icon->height), icon->rgba.data()};
        glfwSetWindowIcon(rt->window_, 1, &image);
    }

    GLFWwindow* w = rt->window_;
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
    rt->on_files_dropped_ = options.on_files_dropped;
    glfwSetDropCallback(w, Callbacks::drop);

    IMGUI_CHECKVERSION();
    rt->imgui_ = ImGui::CreateContext();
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

    if (!ImGui_ImplOpenGL3_Init("#version 410 core"))
        return std::unexpected(std::string("GPU renderer unavailable"));
    rt->backend_ready_ = true;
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
        glfwMakeContextCurrent(window_);
        app_.reset();
        if (backend_ready_) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(static_cast<ImGuiContext*>(imgui_));
    }
    app_.reset();
    gpu_.reset();
    if (window_ != nullptr) glfwDestroyWindow(window_);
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
    fonts_ppp_ = ppp;
    ctx_.fonts_changed_ = false;
}

std::uint64_t Runtime::x11_window() const { return glfwGetX11Window(window_); }

void Runtime::inject(Event event) { queue_.push_back(std::move(event)); }

void Runtime::poll() { glfwPollEvents(); }

bool Runtime::wait(double limit) {
    std::optional<double> deadline;
    {
        std::lock_guard lock(ctx_.shared_->mutex);
        deadline = ctx_.shared_->deadline;
    }
    const double save_at = next_save_;
    const double t = now();
    const double until = std::min(deadline ? std::min(*deadline, save_at) : save_at, t + limit);
    if (queue_.empty() && deferred_.empty() && !window_changed_ && !close_requested_ && until > t)
        glfwWaitEventsTimeout(until - t);
    else
        glfwPollEvents();
    const double after = now();
    if (next_save_ <= after) {
        save_now();
        next_save_ = after + double(app_->auto_save_interval().count());
    }
    std::lock_guard lock(ctx_.shared_->mutex);
    return !queue_.empty() || !deferred_.empty() || window_changed_ || close_requested_ ||
           (ctx_.shared_->deadline && *ctx_.shared_->deadline <= after);
}

void Runtime::feed_interface(std::vector<Event>& events) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<bool> pressed_now(kKeyCount, false);
    bool button_pressed_now[3] = {false, false, false};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (const auto* k = std::get_if<KeyEvent>(&e)) {
            const auto n = static_cast<std::size_t>(k->key);
            if (!k->pressed && pressed_now[n]) {
                // Released in the frame it was pressed: the release waits for the
                // next frame so that the widgets see the key down once.
                deferred_.assign(events.begin() + std::ptrdiff_t(i), events.end());
                break;
            }
            if (k->pressed) pressed_now[n] = true;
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
            if (!b->pressed && button_pressed_now[n]) {
                deferred_.assign(events.begin() + std::ptrdiff_t(i), events.end());
                break;
            }
            if (b->pressed) button_pressed_now[n] = true;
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

void Runtime::apply_cursor() {
    if (ctx_.cursor_ == shown_cursor_) return;
    shown_cursor_ = ctx_.cursor_;
    const int shape = shown_cursor_ == CursorIcon::PointingHand ? GLFW_HAND_CURSOR
                      : shown_cursor_ == CursorIcon::Text       ? GLFW_IBEAM_CURSOR
                                                                : 0;
    GLFWcursor*& cursor = cursors_[std::size_t(shown_cursor_)];
    if (cursor == nullptr && shape != 0) cursor = glfwCreateStandardCursor(shape);
    glfwSetCursor(window_, cursor);
}

void Runtime::apply_commands() {
    for (const ViewportCommand c : ctx_.commands_) {
        switch (c) {
            case ViewportCommand::Close: close_requested_ = true; break;
            case ViewportCommand::CancelClose: break;
            case ViewportCommand::Visible: glfwShowWindow(window_); break;
            case ViewportCommand::Hidden: glfwHideWindow(window_); break;
            case ViewportCommand::Minimize: glfwIconifyWindow(window_); break;
            case ViewportCommand::Restore: glfwRestoreWindow(window_); break;
            case ViewportCommand::Focus: glfwFocusWindow(window_); break;
            case ViewportCommand::Maximize: glfwMaximizeWindow(window_); break;
            case ViewportCommand::Fullscreen:
            case ViewportCommand::Windowed:
            case ViewportCommand::StartDrag: break;
        }
    }
}

bool Runtime::frame() {
    glfwMakeContextCurrent(window_);
    {
        std::lock_guard lock(ctx_.shared_->mutex);
        ctx_.shared_->deadline.reset();
    }
    const double t = now();
    if (ctx_.zoom_changed_) ctx_.zoom_changed_ = false;
    update_scale();
    rebuild_fonts();

    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    const float ppp = ctx_.viewport_.pixels_per_point;
    ViewportInfo& vp = ctx_.viewport_;
    vp.close_requested = close_requested_;
    close_requested_ = false;
    vp.focused = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
    vp.minimized = glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0;
    vp.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0;
    vp.inner_size = {float(fw) / ppp, float(fh) / ppp};
    window_changed_ = false;

    RawInput& input = ctx_.input_;
    input.events = std::move(deferred_);
    deferred_.clear();
    input.events.insert(input.events.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    input.time = t;
    input.screen_size = vp.inner_size;
    input.modifiers = modifiers_from_glfw(held_glfw_mods(window_));
    input.focused = vp.focused;
    const bool had_input = !input.events.empty();
    ctx_.commands_.clear();

    app_->raw_input_hook(ctx_, input);
    app_->logic(ctx_);

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {vp.inner_size.x, vp.inner_size.y};
    io.DisplayFramebufferScale = {ppp, ppp};
    io.DeltaTime = float(std::max(1e-4, t - last_time_));
    last_time_ = t;
    std::vector<Event> replay = input.events;
    feed_interface(replay);
    apply_style_to_imgui(ctx_.style());
    ctx_.cursor_ = CursorIcon::Default;
    ctx_.previous_modals_ = std::move(ctx_.modals_);
    ctx_.modals_.clear();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app_->ui(ctx_);
    ImGui::Render();
    apply_cursor();

    // The window's own framebuffer, written without sRGB encoding (the interface's colours are
    // sRGB already): GPU work of the hooks (the preview's compositor) may have left another
    // framebuffer bound and the encoding on.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, fw, fh);
    const auto c = app_->clear_color(ctx_);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    resolve_textures(ImGui::GetDrawData(), ctx_.textures());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (read_back_ && fw > 0 && fh > 0) {
        Image& img = last_frame_;
        img.width = std::uint32_t(fw);
        img.height = std::uint32_t(fh);
        img.rgba.assign(std::size_t(fw) * fh * 4, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
        // The framebuffer's rows count from the bottom.
        const std::size_t row = std::size_t(fw) * 4;
        for (int y = 0; y < fh / 2; ++y)
            std::swap_ranges(img.rgba.begin() + std::ptrdiff_t(y * row), img.rgba.begin() + std::ptrdiff_t((y + 1) * row),
                             img.rgba.begin() + std::ptrdiff_t((fh - 1 - y) * row));
    }
    glfwSwapBuffers(window_);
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
    if (had_input || !deferred_.empty()) ctx_.request_repaint();

    bool cancelled = false;
    bool close = vp.close_requested;
    for (const ViewportCommand cmd : ctx_.commands_) {
        if (cmd == ViewportCommand::CancelClose) cancelled = true;
        if (cmd == ViewportCommand::Close) close = true;
    }
    ctx_.commands_.erase(std::remove(ctx_.commands_.begin(), ctx_.commands_.end(), ViewportCommand::Close),
                         ctx_.commands_.end());
    apply_commands();
    if (close && !cancelled) {
        save_now();
        return false;
    }
    return true;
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
