#include "orvo_capture/region_picker.hpp"

#include "helper_io.hpp"
#include "texts.hpp"

#include "orvo_capture/helper_command.hpp"
#include "orvo_core/json_record.hpp"

#include <array>
#include <string>

namespace orvo::capture::region_picker {

std::expected<PollOutcome, Error> read_answer(std::string_view answer, std::uint32_t width, std::uint32_t height) {
    if (answer.empty()) return PollOutcome{PollOutcome::Kind::cancelled, {}};
    if (answer.size() > kAnswerLimit) return std::unexpected(Error(texts::region_picker_failed));
    auto value = core::json::parse(answer);
    if (!value) return std::unexpected(Error(Error::System{value.error().to_string()}));
    if (!value->is_array()) {
        return std::unexpected(Error(Error::System{
            core::json::locate(answer, core::json::invalid_type(*value, "an array of four numbers")).to_string()}));
    }
    auto numbers = core::json::from_text<std::array<std::uint32_t, 4>>(answer);
    if (!numbers) return std::unexpected(Error(Error::System{numbers.error().to_string()}));
    const auto [x, y, w, h] = *numbers;
    const bool fits = w >= 2 && h >= 2 && std::uint64_t{x} + w <= UINT32_MAX && std::uint64_t{x} + w <= width &&
                      std::uint64_t{y} + h <= UINT32_MAX && std::uint64_t{y} + h <= height;
    if (!fits) return std::unexpected(Error(texts::displays_changed));
    return PollOutcome{PollOutcome::Kind::picked, Region{x, y, w, h}};
}

std::expected<RegionPicker, Error> RegionPicker::open(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                                      std::optional<Region> initial) {
    auto command = camera::helper_command("orvo-region");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args = {std::to_string(display), std::to_string(width), std::to_string(height)};
    if (initial) {
        for (std::uint32_t v : {initial->x, initial->y, initial->width, initial->height}) {
            command->args.push_back(std::to_string(v));
        }
    }
    auto in = helper_io::make_pipe();
    if (!in) return std::unexpected(io_error(in.error()));
    auto out = helper_io::make_pipe();
    if (!out) return std::unexpected(io_error(out.error()));
    command->in = platform::Stdio::descriptor(in->read.get());
    command->out = platform::Stdio::descriptor(out->write.get());
    auto child = platform::spawn(*command);
    if (!child) return std::unexpected(io_error(child.error()));
    RegionPicker picker;
    picker.child_.emplace(std::move(*child));
    picker.input_ = std::move(in->write);
    picker.output_ = std::move(out->read);
    picker.width_ = width;
    picker.height_ = height;
    return picker;
}

RegionPicker::~RegionPicker() {
    if (child_) (void)child_->kill();
}

std::expected<PollOutcome, Error> RegionPicker::poll() {
    if (!status_) {
        auto status = child_->try_wait();
        if (!status) return std::unexpected(io_error(status.error()));
        if (!*status) return PollOutcome{};
        status_ = **status;
    }
    if (status_->code == 2) return std::unexpected(Error(texts::displays_changed));
    if (!status_->success()) return std::unexpected(Error(texts::region_picker_failed));
    if (!output_.valid()) return PollOutcome{PollOutcome::Kind::cancelled, {}};
    const std::string answer = helper_io::read_at_most(output_.get(), kAnswerLimit + 1);
    output_.reset();
    return read_answer(answer, width_, height_);
}

}  // namespace orvo::capture::region_picker
