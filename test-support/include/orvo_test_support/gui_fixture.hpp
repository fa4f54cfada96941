#pragma once
// The GUI fixture: the toolkit's runner on an Xvfb server, driven frame by
// frame with a fixed clock and injected raw events; framebuffer probes at
// known places; and a contact sheet of the frames a suite looked at, for a
// person to see (build/<flavour>/test-output/<suite>/contact-sheet.png).

#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvo::test_support {

// A clock that moves only when told.
class FixedClock {
public:
    ui::tk::Clock clock() const {
        return [t = time_] { return *t; };
    }
    void set(double seconds) { *time_ = seconds; }
    void advance(double seconds) { *time_ += seconds; }
    double now() const { return *time_; }

private:
    std::shared_ptr<double> time_ = std::make_shared<double>(0.0);
};

// Whether each channel of a pixel is within tolerance of the expected RGB.
bool pixel_near(const std::array<std::uint8_t, 4>& pixel, std::uint32_t rgb, int tolerance = 3);

// Writes RGBA as a PNG file.
bool write_png(const std::filesystem::path& file, const ui::tk::Image& image);

class ContactSheet {
public:
    // The sheet goes to test-output/<suite>/ in the build folder (the test program's parent).
    explicit ContactSheet(std::string suite) : suite_(std::move(suite)) {}
    ~ContactSheet() { write(); }
    void add(const std::string& label, const ui::tk::Image& image) { frames_.push_back({label, image}); }
    // The tiles, four a row, each scaled to at most 480 pixels wide, with an index file of their labels.
    std::filesystem::path write() const;

private:
    struct Frame {
        std::string label;
        ui::tk::Image image;
    };
    std::string suite_;
    std::vector<Frame> frames_;
};

// A screen picture read back from the root window, every `step`-th pixel of
// each row and column, as an opaque image (for a contact sheet).
ui::tk::Image image_of(const RootShot& shot, int step = 1);

// The folder of the test outputs: $ORVO_TEST_OUTPUT, else test-output/ beside the running test program's folder.
std::filesystem::path test_output_folder(const std::string& suite);

}  // namespace orvo::test_support
