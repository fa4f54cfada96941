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

TextureRegistry::Id TextureRegistry::register_native(unsigned name, TextureFilter filter, bool opaque, Updates updates) {
    set_filter(name, filter);
    const Id id = next_++;
    textures_.emplace(id, Entry{name, opaque, updates, 0});
    return id;
}

bool TextureRegistry::update_native(Id id, unsigned name, TextureFilter filter) {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    set_filter(name, filter);
    it->second.name = name;
    ++it->second.generation;
    return true;
}

void TextureRegistry::content_changed(Id id) {
    const auto it = textures_.find(id);
    if (it != textures_.end()) ++it->second.generation;
}

std::optional<TextureRegistry::Content> TextureRegistry::content(Id id) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return std::nullopt;
    return Content{it->second.name, it->second.generation, it->second.updates == Updates::Announced};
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
