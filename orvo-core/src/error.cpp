#include "orvo_core/error.hpp"

#include <fmt/format.h>

namespace orvo::core {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string json_debug(const JsonError& e) {
    return fmt::format("JsonError {{ message: {:?}, line: {}, column: {} }}", e.message, e.line, e.column);
}

std::string io_debug(const std::error_code& ec) {
    return fmt::format("Os {{ code: {}, message: {:?} }}", ec.value(), ec.message());
}

}  // namespace

std::string JsonError::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::string Error::to_string() const {
    return std::visit(
        Overloaded{
            [](const ManifestConflict&) { return std::string("project.json was changed by another editor"); },
            [](const Manifest& m) { return fmt::format("invalid project.json: {}", m.error.to_string()); },
            [](const Event& e) { return fmt::format("invalid telemetry event on line {}: {}", e.line, e.reason); },
            [](const Version& v) { return fmt::format("unsupported project schema version {}", v.version); },
            [](const Invalid& i) { return fmt::format("invalid project: {}", i.message); },
            [](const Io& io) { return fmt::format("reading {}: {}", io.name, io.source.message()); },
        },
        value);
}

std::string Error::debug_string() const {
    return std::visit(
        Overloaded{
            [](const ManifestConflict&) { return std::string("ManifestConflict"); },
            [](const Manifest& m) { return fmt::format("Manifest({})", json_debug(m.error)); },
            [](const Event& e) { return fmt::format("Event {{ line: {}, reason: {:?} }}", e.line, e.reason); },
            [](const Version& v) { return fmt::format("Version({})", v.version); },
            [](const Invalid& i) { return fmt::format("Invalid({:?})", i.message); },
            [](const Io& io) { return fmt::format("Io {{ name: {:?}, source: {} }}", io.name, io_debug(io.source)); },
        },
        value);
}

Error::Source Error::source() const {
    if (const auto* m = std::get_if<Manifest>(&value)) return Source{&m->error, nullptr};
    if (const auto* io = std::get_if<Io>(&value)) return Source{nullptr, &io->source};
    return Source{};
}

std::string_view Error::invalid_message() const {
    if (const auto* i = std::get_if<Invalid>(&value)) return i->message;
    return {};
}

Error io_error(std::string_view name, std::error_code source) {
    return Error{Error::Io{std::string(name), source}};
}

}  // namespace orvo::core
