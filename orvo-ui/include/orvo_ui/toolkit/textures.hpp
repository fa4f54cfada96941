#pragma once
// Native GPU textures the interface draws with: each is registered under an
// identifier (an ImTextureID) that stays the same when it is pointed at
// another texture, so widgets keep showing whatever it names now. The
// identifiers never collide with GL texture names, which the interface uses
// for its own textures. Main thread only, like every GL call.
//
// The window keeps what it drew and draws again only where its picture changed, so it must know
// when a texture's texels change: an identifier registered with `Updates::Announced` promises a
// content_changed() after every write into its texture (pointing it elsewhere counts by itself);
// one registered with `Updates::Unannounced` counts as changed in every frame.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace orvo::ui::tk {

enum class TextureFilter : std::uint8_t { Linear, Nearest };
enum class Updates : std::uint8_t { Unannounced, Announced };

// Texels [x0, x1) x [y0, y1) of a texture's first level, rows counted from its first row.
struct Texels {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const Texels&) const = default;
};

class TextureRegistry {
public:
    using Id = std::uintptr_t;

    // Registers the GL texture `name` (its filtering set) under a new identifier. `opaque`: every
    // texel of it, and of every texture the identifier is pointed at later, has alpha 1, so that
    // it may be drawn without blending.
    Id register_native(unsigned name, TextureFilter filter, bool opaque = false, Updates updates = Updates::Unannounced);
    // Points a registered identifier at another GL texture; false for an unknown one.
    bool update_native(Id id, unsigned name, TextureFilter filter);
    // The texels of the identifier's texture were written: those in `written` only, or any of
    // them when it is not given.
    void content_changed(Id id, std::optional<Texels> written = std::nullopt);
    void free(Id id);

    // What an identifier's picture depends on: its GL texture and the count of its changes, or
    // nothing for an unknown identifier. `announced` false: it may have changed at any time.
    struct Content {
        unsigned name = 0;
        std::uint64_t generation = 0;
        bool announced = false;
        int width = 0, height = 0;  // of its first level
    };
    std::optional<Content> content(Id id) const;
    // The texels that may differ between the identifier's generations `from` and `to` (from <=
    // to): none (an empty box) when they are equal, nothing (any of them) when a change between
    // them wrote an unknown part, pointed the identifier elsewhere or is no longer kept.
    std::optional<Texels> changed_between(Id id, std::uint64_t from, std::uint64_t to) const;

    // The GL texture an identifier names now; none for identifiers of no registered texture.
    std::optional<unsigned> native(Id id) const;
    // Whether a registered identifier names the GL texture `name` now and was registered opaque.
    bool opaque_native(unsigned name) const;
    std::size_t size() const { return textures_.size(); }

    // ImGui's form of an identifier.
    static void* as_imgui(Id id) { return reinterpret_cast<void*>(id); }

private:
    // Above every 32-bit GL name.
    static constexpr Id kFirst = Id{1} << 40;
    Id next_ = kFirst;
    struct Entry {
        unsigned name = 0;
        bool opaque = false;
        Updates updates = Updates::Unannounced;
        std::uint64_t generation = 0;
        int width = 0, height = 0;
        // The latest changes' boxes, the last one made generation `generation`; nothing for a
        // change of unknown extent.
        std::deque<std::optional<Texels>> changes;
    };
    static constexpr std::size_t kKeptChanges = 16;
    static void record(Entry& entry, std::optional<Texels> change);
    std::map<Id, Entry> textures_;
};

}  // namespace orvo::ui::tk
