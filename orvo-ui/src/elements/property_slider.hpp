#pragma once
// The slider row of the Element properties section.

#include "../inspector/controls.hpp"

#include <string>

namespace orvo::ui::elements {

// The label followed by the slider in one row, the slider labelled by the
// label; whether the slider changed the value.
bool property_slider(tk::Ui& ui, const std::string& label, double& value, const inspector::controls::Number& slider);

}  // namespace orvo::ui::elements
