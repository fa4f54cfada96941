#pragma once
// The one error type of the project model: six kinds with fixed English texts.

#include "orvo_core/json_error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace orvo::core {

struct Error {
    // project.json is no longer the version this project was loaded or saved as.
    struct ManifestConflict {};
    // The JSON reader rejected project.json, or the writer failed.
    struct Manifest {
        JsonError error;
    };
    // One line of the telemetry log is bad; lines count from 1.
    struct Event {
        std::size_t line = 0;
        std::string reason;
    };
    // schema_version is not the supported one.
    struct Version {
        std::uint32_t version = 0;
    };
    // A rule is broken. The message is a constant of the program (static storage).
    struct Invalid {
        std::string_view message;
    };
    // An I/O operation on a named bundle entry failed ("project directory" for the folder).
    struct Io {
        std::string name;
        std::error_code source;
    };

    enum class Kind { ManifestConflict, Manifest, Event, Version, Invalid, Io };

    std::variant<ManifestConflict, Manifest, Event, Version, Invalid, Io> value;

    static Error conflict() { return Error{ManifestConflict{}}; }
    static Error manifest(JsonError error) { return Error{Manifest{std::move(error)}}; }
    static Error event(std::size_t line, std::string reason) { return Error{Event{line, std::move(reason)}}; }
    static Error version(std::uint32_t v) { return Error{Version{v}}; }
    static Error invalid(std::string_view message) { return Error{Invalid{message}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // The fixed display text of the kind with its carried values filled in.
    std::string to_string() const;
    // The kind's name followed by its carried values.
    std::string debug_string() const;

    // The carried cause: the JSON error of Manifest, the I/O error of Io, nothing otherwise.
    struct Source {
        const JsonError* json = nullptr;
        const std::error_code* io = nullptr;
        bool empty() const { return json == nullptr && io == nullptr; }
    };
    Source source() const;

    // The fixed message of an Invalid error, or empty for the other kinds.
    std::string_view invalid_message() const;
};

// The one helper that builds an Io error; copies the borrowed bundle-relative name.
Error io_error(std::string_view name, std::error_code source);

}  // namespace orvo::core
