#pragma once
// The error of the review-sharing library: its own fixed texts (English only), the
// two-language cancel text, and the errors of the layers below it, passed on unchanged.

#include "orvo_core/error.hpp"
#include "orvo_core/json_error.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_i18n/text.hpp"

#include <concepts>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace orvo::share {

enum class Fault : std::uint8_t {
    TooManyResources,    // "At most twelve resource links"
    InvalidResource,     // "Invalid resource label or web address"
    EmptyPath,           // "cannot make an empty path absolute"
    NewFolder,           // "Choose a new .orvoview folder"
    PageTooLarge,        // "Viewer transcript too large"
    DestinationExists,   // "Destination already exists"
    OriginRules,         // "Use a loopback listener and an HTTPS origin without a path"
    SpecificInterface,   // "Choose a specific interface address"
    ViewerDataTooLarge,  // "Viewer data too large"
    InvalidReview,       // "Invalid review"
    MissingVideo,        // "Missing review video"
    NoLink,              // "Cannot create review link"
    MissingParent,       // "Missing review parent"
    InvalidStorage,      // "Invalid review storage"
    SessionOpen,         // "Another session already has this review open"
    FeedbackTooLarge,    // "Feedback exceeds size limit"
    InvalidFeedback,     // "Invalid feedback file"
    MissingWebEditor,    // "Missing packaged web editor"
    NoLocalAddress,      // "No local network address"
    RelativeUrl,         // "relative URL without a base"
    InvalidPort,         // "invalid port number"
    InvalidHost,         // "invalid international domain name"
    LinkOutside,         // "the file is a link that leads outside the review folder"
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
    // What was being done, naming the folder or file, innermost first.
    std::vector<std::string> context;

    Error() = default;
    template <class T>
        requires std::constructible_from<decltype(value), T>
    explicit Error(T v) : value(std::move(v)) {}

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    // The message, a two-language text in the current language, without the context.
    std::string to_string() const;
    // A failed system call, a file that could not be read as JSON or that is no usable store,
    // a link leading out of the folder: the errors that need the name of their folder or file
    // beside them.
    bool needs_name() const;
    Error&& with_context(std::string line) && {
        context.push_back(std::move(line));
        return std::move(*this);
    }
    // A reading error of one of the project's movies gets that movie and the project as its
    // outermost line (encode::Error::in_project); any other error is left as it is.
    Error&& in_project(const std::filesystem::path& project) && {
        if (auto* inner = std::get_if<encode::Error>(&value)) static_cast<void>(std::move(*inner).in_project(project));
        return std::move(*this);
    }
};

// An error of a lookup beneath the review folder: a path that would leave the folder (the
// kernel's cross-device answer to a resolution held beneath it) is said as such.
Error lookup_error(std::error_code ec);

// The front ends' form: the outermost context line is the message; the inner lines, then the
// error's own text with the context lines and cause of an export error, are the causes.
core::AppError app_error(const Error& error);

}  // namespace orvo::share
