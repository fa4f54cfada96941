#pragma once
// Native GPU textures the interface draws with: each is registered under an
// identifier (an ImTextureID) that stays the same when it is pointed at
// another texture, so widgets keep showing whatever it names now. The
// identifiers never collide with GL texture names, which the interface uses
// for its own textures. Main thread only, like every GL call.

#include <cstdint>
#include <map>
#include <optional>

namespace orvo::ui::tk {

enum class TextureFilter : std::uint8_t { Linear, Nearest };

class TextureRegistry {
public:
    using Id = std::uintptr_t;

    // Registers the GL texture `name` (its filtering set) under a new identifier. `opaque`: every
    // texel of it, and of every texture the identifier is pointed at later, has alpha 1, so that
    // it may be drawn without blending.
    Id register_native(unsigned name, TextureFilter filter, bool opaque = false);
    // Points a registered identifier at another GL texture; false for an unknown one.
    bool update_native(Id id, unsigned name, TextureFilter filter);
    void free(Id id);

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
    };
    std::map<Id, Entry> textures_;
};

}  // namespace orvo::ui::tk
