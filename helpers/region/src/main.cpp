// orvo-region: the on-screen region picker for one display.
//
//   orvo-region DISPLAY WIDTH HEIGHT [X Y W H]
//
// Covers the display (a RandR monitor, by the atom of its name) with a panel
// in which the user draws, moves and resizes a rectangle. Done, Return or
// keypad Enter print "[x,y,w,h]" and exit 0; Cancel, Escape or the end of
// standard input exit 0 without output; a malformed command line exits 1; a
// missing display, another size, or a change of the display's frame while
// the panel is open exit 2.

#include "arguments.hpp"
#include "picker_panel.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvo::region_helper;
    const bool english = english_from(std::getenv("ORVOPLENK_LANGUAGE"));
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto head = parse_head(args);
    if (!head) return 1;
    return run_picker(*head, args, english);
}
