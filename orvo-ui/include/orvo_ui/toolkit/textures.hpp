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
#include <map>
#include <optional>

namespace orvo::ui::tk {

enum class TextureFilter : std::uint8_t { Linear, Nearest };
enum class Updates : std::uint8_t { Unannounced, Announced };

class TextureRegistry {
public:
    using Id = std::uintptr_t;

    // Registers the GL texture `name` (its filtering set) under a new identifier. `opaque`: every
    // texel of it, and of every texture the identifier is pointed at later, has alpha 1, so that
    // it may be drawn without blending.
    Id register_native(unsigned name, TextureFilter filter, bool opaque = false, Updates updates = Updates::Unannounced);
    // Points a registered identifier at another GL texture; false for an unknown one.
    bool update_native(Id id, unsigned name, TextureFilter filter);
    // The texels of the identifier's texture were written.
    void content_changed(Id id);
    void free(Id id);

    // What an identifier's picture depends on: its GL texture and the count of its changes, or
    // nothing for an unknown identifier. `announced` false: it may have changed at any time.
    struct Content {
        unsigned name = 0;
        std::uint64_t generation = 0;
        bool announced = false;
    };
    std::optional<Content> content(Id id) const;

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
    };
    std::map<Id, Entry> textures_;
};

}  // namespace orvo::ui::tk
