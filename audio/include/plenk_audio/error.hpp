#pragma once
// The AAC encoder's error: a kind with a fixed English text.

#include <string>
#include <string_view>

namespace plenk::audio::aac {

struct Error {
    enum class Kind { InvalidConfig, InvalidSettings, Unsupported, Bitstream, Eof };

    Kind kind = Kind::Eof;
    // A constant of the program (static storage); empty for Eof.
    std::string_view text;

    static Error invalid_config(std::string_view text) { return {Kind::InvalidConfig, text}; }
    static Error invalid_settings(std::string_view text) { return {Kind::InvalidSettings, text}; }
    static Error unsupported(std::string_view text) { return {Kind::Unsupported, text}; }
    static Error bitstream(std::string_view text) { return {Kind::Bitstream, text}; }
    static Error eof() { return {Kind::Eof, {}}; }

    // The display text, e.g. "invalid configuration: a sampling rate of 0".
    std::string to_string() const;
    // The kind's name with its text, e.g. InvalidConfig("a sampling rate of 0"); Eof bare.
    std::string debug_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace plenk::audio::aac
