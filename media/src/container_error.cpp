#include "plenk_media/container_error.hpp"

#include <fmt/format.h>

namespace plenk::media::isobmff {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string Error::to_string() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("I/O error: {}", e.error.to_string()); },
            [](const Truncated& e) { return fmt::format("truncated data while reading {}", e.context); },
            [](const Invalid& e) { return fmt::format("invalid data: {}", e.message); },
            [](const Unsupported& e) { return fmt::format("unsupported: {}", e.message); },
            [](const TooLarge& e) { return fmt::format("size limit exceeded: {}", e.context); },
            [](const NoMoov&) { return std::string("no moov box found"); },
            [](const NoSuchTrack& e) { return fmt::format("track index {} out of range", e.index); },
            [](const NoSuchSample& e) { return fmt::format("sample index {} out of range", e.index); },
            [](const Mux& e) { return fmt::format("muxer: {}", e.message); },
        },
        value);
}

std::string Error::debug_string() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("Io({})", e.error.debug_string()); },
            [](const Truncated& e) { return fmt::format("Truncated({:?})", e.context); },
            [](const Invalid& e) { return fmt::format("Invalid({:?})", e.message); },
            [](const Unsupported& e) { return fmt::format("Unsupported({:?})", e.message); },
            [](const TooLarge& e) { return fmt::format("TooLarge({:?})", e.context); },
            [](const NoMoov&) { return std::string("NoMoov"); },
            [](const NoSuchTrack& e) { return fmt::format("NoSuchTrack({})", e.index); },
            [](const NoSuchSample& e) { return fmt::format("NoSuchSample({})", e.index); },
            [](const Mux& e) { return fmt::format("Mux({:?})", e.message); },
        },
        value);
}

}  // namespace plenk::media::isobmff
