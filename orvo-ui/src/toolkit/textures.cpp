#include "orvo_ui/toolkit/textures.hpp"

#include <epoxy/gl.h>

namespace orvo::ui::tk {

namespace {

void set_filter(unsigned name, TextureFilter filter) {
    const GLint mode = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, mode);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, mode);
}

}  // namespace

TextureRegistry::Id TextureRegistry::register_native(unsigned name, TextureFilter filter, bool opaque) {
    set_filter(name, filter);
    const Id id = next_++;
    textures_.emplace(id, Entry{name, opaque});
    return id;
}

bool TextureRegistry::update_native(Id id, unsigned name, TextureFilter filter) {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    set_filter(name, filter);
    it->second.name = name;
    return true;
}

void TextureRegistry::free(Id id) { textures_.erase(id); }

std::optional<unsigned> TextureRegistry::native(Id id) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return std::nullopt;
    return it->second.name;
}

bool TextureRegistry::opaque_native(unsigned name) const {
    for (const auto& [id, entry] : textures_)
        if (entry.name == name && entry.opaque) return true;
    return false;
}

}  // namespace orvo::ui::tk
