#include "orvo_share/error.hpp"

namespace orvo::share {

std::string_view fault_text(Fault fault) {
    switch (fault) {
        case Fault::TooManyResources: return "At most twelve resource links";
        case Fault::InvalidResource: return "Invalid resource label or web address";
        case Fault::EmptyPath: return "cannot make an empty path absolute";
        case Fault::NewFolder: return "Choose a new .orvoview folder";
        case Fault::PageTooLarge: return "Viewer transcript too large";
        case Fault::DestinationExists: return "Destination already exists";
    }
    return {};
}

std::string Error::to_string() const {
    struct Text {
        std::string operator()(Fault f) const { return std::string(fault_text(f)); }
        std::string operator()(const orvo::Text& t) const { return std::string(t.get()); }
        std::string operator()(const Io& io) const { return io.source.message(); }
        std::string operator()(const core::Error& e) const { return e.to_string(); }
        std::string operator()(const core::JsonError& e) const { return e.to_string(); }
        std::string operator()(const encode::Error& e) const { return e.to_string(); }
    };
    return std::visit(Text{}, value);
}

core::AppError app_error(const Error& error) {
    if (const auto* inner = std::get_if<encode::Error>(&error.value)) return encode::app_error(*inner);
    return core::AppError{error.to_string(), {}};
}

}  // namespace orvo::share
