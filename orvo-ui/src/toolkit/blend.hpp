#pragma once
// The toolkit's own draw callbacks, as the frame's damage finds them in the draw data.

#include <imgui.h>

namespace orvo::ui::tk {

// Whether the callback only sets a blend state, the same every time it runs.
bool is_blend_callback(ImDrawCallback callback);

}  // namespace orvo::ui::tk
