#pragma once
// The error of the review-sharing library: its own fixed texts (English only), the
// two-language cancel text, and the errors of the layers below it, passed on unchanged.

#include "orvo_core/error.hpp"
#include "orvo_core/json_error.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_i18n/text.hpp"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace orvo::share {

enum class Fault : std::uint8_t {
    TooManyResources,    // "At most twelve resource links"
    InvalidResource,     // "Invalid resource label or web address"
    EmptyPath,           // "cannot make an empty path absolute"
    NewFolder,           // "Choose a new .orvoview folder"
    PageTooLarge,        // "Viewer transcript too large"
    DestinationExists,   // "Destination already exists"
};

// The fixed text of a fault.
std::string_view fault_text(Fault fault);

// "Export canceled" / "Експорт скасовано".
inline constexpr Text kExportCanceled{"Експорт скасовано", "Export canceled"};

struct Error {
    // An operating-system call failed.
    struct Io {
        std::error_code source;
    };

    std::variant<Fault, Text, Io, core::Error, core::JsonError, encode::Error> value;

    Error() = default;
    template <class T>
        requires std::constructible_from<decltype(value), T>
    explicit Error(T v) : value(std::move(v)) {}

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    // The message, a two-language text in the current language.
    std::string to_string() const;
};

// The front ends' form: an export error keeps its context lines and cause.
core::AppError app_error(const Error& error);

}  // namespace orvo::share
