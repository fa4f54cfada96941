#include "blend.hpp"

#include "orvo_ui/toolkit/ui.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

namespace orvo::ui::tk {

namespace {
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
}  // namespace

void begin_premultiplied(ImDrawList* list) { list->AddCallback(premultiplied_blend, nullptr); }

bool is_blend_callback(ImDrawCallback callback) { return callback == &premultiplied_blend; }

// The backend sets its own blend function again.
void end_premultiplied(ImDrawList* list) { list->AddCallback(ImDrawCallback_ResetRenderState, nullptr); }

}  // namespace orvo::ui::tk
