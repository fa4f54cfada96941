#pragma once
// A GL texture registered with the interface under one identifier, freed
// with its owner. GUI thread only.

#include "orvo_ui/toolkit/textures.hpp"

#include "orvo_platform/gpu_texture.hpp"

#include <memory>
#include <optional>

namespace orvo::ui::clip {

// A registered texture: one identifier for its owner's life, pointed at a GL
// texture (the preview's current output, a thumbnail); freed with its owner. Its owner calls
// changed() after every write into the texture, so that the window draws it again.
class PreviewTexture {
public:
    PreviewTexture() = default;
    PreviewTexture(tk::TextureRegistry* registry, platform::Texture view);
    PreviewTexture(PreviewTexture&& other) noexcept;
    PreviewTexture& operator=(PreviewTexture&& other) noexcept;
    ~PreviewTexture();

    // Shows another output under the same identifier.
    void repoint(platform::Texture view);
    // The texels of the texture shown were written: those of `written` only, when given.
    void changed(std::optional<tk::Texels> written = std::nullopt);
    std::optional<tk::TextureRegistry::Id> id() const { return id_; }

private:
    void release();
    tk::TextureRegistry* registry_ = nullptr;
    std::optional<tk::TextureRegistry::Id> id_;
    std::unique_ptr<platform::Texture> view_;
};

}  // namespace orvo::ui::clip
