#pragma once
// The one error of the MP4 container, reading and writing: nine kinds with fixed texts.

#include "plenk_media/io_error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace plenk::media::isobmff {

struct Error {
    // A byte source failed.
    struct Io {
        source::IoError error;
    };
    // Data ended while reading what the context names (a constant of the program).
    struct Truncated {
        std::string_view context;
    };
    struct Invalid {
        std::string message;
    };
    struct Unsupported {
        std::string message;
    };
    // A size limit was reached while reading what the context names.
    struct TooLarge {
        std::string_view context;
    };
    struct NoMoov {};
    struct NoSuchTrack {
        std::uint64_t index = 0;
    };
    struct NoSuchSample {
        std::uint64_t index = 0;
    };
    // The writer refused its input.
    struct Mux {
        std::string message;
    };

    enum class Kind { Io, Truncated, Invalid, Unsupported, TooLarge, NoMoov, NoSuchTrack, NoSuchSample, Mux };

    std::variant<Io, Truncated, Invalid, Unsupported, TooLarge, NoMoov, NoSuchTrack, NoSuchSample, Mux> value;

    static Error io(source::IoError e) { return Error{Io{e}}; }
    static Error truncated(std::string_view context) { return Error{Truncated{context}}; }
    static Error invalid(std::string message) { return Error{Invalid{std::move(message)}}; }
    static Error unsupported(std::string message) { return Error{Unsupported{std::move(message)}}; }
    static Error too_large(std::string_view context) { return Error{TooLarge{context}}; }
    static Error no_moov() { return Error{NoMoov{}}; }
    static Error no_such_track(std::uint64_t index) { return Error{NoSuchTrack{index}}; }
    static Error no_such_sample(std::uint64_t index) { return Error{NoSuchSample{index}}; }
    static Error mux(std::string message) { return Error{Mux{std::move(message)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The fixed display text with the carried value filled in.
    std::string to_string() const;
    // The kind's name and its payload as a one-field tuple.
    std::string debug_string() const;
    // The wrapped I/O error of Io; nothing for every other kind.
    const source::IoError* source() const { return std::get_if<Io>(&value) ? &std::get<Io>(value).error : nullptr; }
};

}  // namespace plenk::media::isobmff
