#include "orvo_ui/toolkit/textures.hpp"

#include <epoxy/gl.h>

#include <algorithm>

namespace orvo::ui::tk {

namespace {

void set_filter(unsigned name, TextureFilter filter) {
    const GLint mode = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, mode);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, mode);
}

void size_of(unsigned name, int& width, int& height) {
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
}

Texels bounds(const Texels& a, const Texels& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

void TextureRegistry::record(Entry& entry, std::optional<Texels> change) {
    ++entry.generation;
    entry.changes.push_back(change);
    if (entry.changes.size() > kKeptChanges) entry.changes.pop_front();
}

TextureRegistry::Id TextureRegistry::register_native(unsigned name, TextureFilter filter, bool opaque, Updates updates) {
    set_filter(name, filter);
    const Id id = next_++;
    Entry entry{name, opaque, updates, 0, 0, 0, {}};
    size_of(name, entry.width, entry.height);
    textures_.emplace(id, std::move(entry));
    return id;
}

bool TextureRegistry::update_native(Id id, unsigned name, TextureFilter filter) {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    set_filter(name, filter);
    it->second.name = name;
    size_of(name, it->second.width, it->second.height);
    record(it->second, std::nullopt);
    return true;
}

void TextureRegistry::content_changed(Id id, std::optional<Texels> written) {
    const auto it = textures_.find(id);
    if (it != textures_.end()) record(it->second, written);
}

std::optional<Texels> TextureRegistry::changed_between(Id id, std::uint64_t from, std::uint64_t to) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return std::nullopt;
    const Entry& e = it->second;
    if (to > e.generation || from > to) return std::nullopt;
    // The change that made generation g is changes[size - 1 - (generation - g)].
    if (e.generation - from > e.changes.size()) return std::nullopt;
    Texels out;
    for (std::uint64_t g = from + 1; g <= to; ++g) {
        const std::optional<Texels>& c = e.changes[e.changes.size() - 1 - std::size_t(e.generation - g)];
        if (!c) return std::nullopt;
        out = bounds(out, *c);
    }
    return out;
}

std::optional<TextureRegistry::Content> TextureRegistry::content(Id id) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return std::nullopt;
    const Entry& e = it->second;
    return Content{e.name, e.generation, e.updates == Updates::Announced, e.width, e.height};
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
