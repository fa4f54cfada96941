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
        case Fault::OriginRules: return "Use a loopback listener and an HTTPS origin without a path";
        case Fault::SpecificInterface: return "Choose a specific interface address";
        case Fault::ViewerDataTooLarge: return "Viewer data too large";
        case Fault::InvalidReview: return "Invalid review";
        case Fault::MissingVideo: return "Missing review video";
        case Fault::NoLink: return "Cannot create review link";
        case Fault::MissingParent: return "Missing review parent";
        case Fault::InvalidStorage: return "Invalid review storage";
        case Fault::SessionOpen: return "Another session already has this review open";
        case Fault::FeedbackTooLarge: return "Feedback exceeds size limit";
        case Fault::InvalidFeedback: return "Invalid feedback file";
        case Fault::MissingWebEditor: return "Missing packaged web editor";
        case Fault::NoLocalAddress: return "No local network address";
        case Fault::RelativeUrl: return "relative URL without a base";
        case Fault::InvalidPort: return "invalid port number";
        case Fault::InvalidHost: return "invalid international domain name";
        case Fault::LinkOutside: return "the file is a link that leads outside the review folder";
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

bool Error::needs_name() const {
    if (const auto* inner = std::get_if<encode::Error>(&value)) return std::holds_alternative<encode::Error::Io>(inner->value);
    return std::holds_alternative<Io>(value) || std::holds_alternative<core::JsonError>(value) ||
           is(Fault::InvalidStorage) || is(Fault::FeedbackTooLarge) || is(Fault::InvalidFeedback) ||
           is(Fault::LinkOutside);
}

Error lookup_error(std::error_code ec) {
    if (ec == std::errc::cross_device_link) return Error{Fault::LinkOutside};
    return Error{Error::Io{ec}};
}

core::AppError app_error(const Error& error) {
    core::AppError inner;
    if (const auto* export_error = std::get_if<encode::Error>(&error.value)) inner = encode::app_error(*export_error);
    else if (const auto* project = std::get_if<core::Error>(&error.value)) inner = core::app_error(*project);
    else if (const auto* io = std::get_if<Error::Io>(&error.value)) inner = core::app_error(io->source);
    else inner = core::AppError{error.to_string(), {}};
    if (error.context.empty()) return inner;
    core::AppError app{error.context.back(), {}, inner.system};
    for (auto line = error.context.rbegin() + 1; line != error.context.rend(); ++line) app.causes.push_back(*line);
    app.causes.push_back(std::move(inner.message));
    app.causes.insert(app.causes.end(), inner.causes.begin(), inner.causes.end());
    return app;
}

}  // namespace orvo::share
