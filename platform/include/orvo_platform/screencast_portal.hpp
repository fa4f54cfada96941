#pragma once
// The desktop portal's ScreenCast interface (org.freedesktop.portal.ScreenCast) on the
// session bus, through GDBus: a cast session for one monitor or one window, chosen by the
// user in the desktop's own dialog (or restored without it from a token the portal gave
// earlier), and the PipeWire remote that carries its stream.
//
// Starting waits as long as the user takes in the dialog and stays cancellable from our
// side; a session lives until its object is dropped, which closes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvo::platform::portal {

// The portal's source types and cursor modes, as its bit masks give them.
enum class SourceType : std::uint32_t { monitor = 1, window = 2 };
enum class CursorMode : std::uint32_t { hidden = 1, embedded = 2, metadata = 4 };

// What the portal offers on this session bus.
struct Offer {
    std::uint32_t version = 0;
    std::uint32_t source_types = 0;  // SourceType bits
    std::uint32_t cursor_modes = 0;  // CursorMode bits
};

struct PortalError {
    enum class Kind : std::uint8_t {
        cancelled,    // the user cancelled the dialog, or we cancelled the start
        unavailable,  // no session bus, no ScreenCast portal on it, or one with no sources
        failed,       // a call failed: `text` names it and its response code or error
    };
    Kind kind = Kind::failed;
    std::string text;
};

// The portal's offer; unavailable without a session bus or a ScreenCast portal.
std::expected<Offer, PortalError> query_offer();

struct CastRequest {
    SourceType type = SourceType::monitor;
    // A token of an earlier session: the portal restores that source without its dialog
    // when it still can.
    std::optional<std::string> restore_token;
    // Leaves the cursor out of the picture and gives it as metadata when the portal
    // offers that; otherwise the cursor is in the picture.
    bool cursor_metadata = true;
    // How long the portal may take to answer the calls that ask the user nothing
    // (CreateSession, SelectSources); past it the start fails, naming the call. Start
    // waits as long as the user takes in the desktop's dialog.
    std::chrono::milliseconds answer_limit{20'000};
};

// A started cast: the PipeWire node of its one stream on the remote's descriptor.
class CastSession {
public:
    CastSession(CastSession&&) noexcept;
    CastSession& operator=(CastSession&&) noexcept;
    // Closes the session (its stream ends) and the remote's descriptor.
    ~CastSession();

    std::uint32_t node() const;
    // The PipeWire remote; stays ours (connect a duplicate of it).
    int remote_fd() const;
    // The source's size in the compositor's space, as the portal reports it (zero when it
    // does not).
    std::uint32_t width() const;
    std::uint32_t height() const;
    // A monitor's top left in the compositor's logical space, where the portal reports it;
    // none where it does not, or where its backend is wlroots' (xdg-desktop-portal-wlr),
    // which gives (0, 0) for every output.
    struct Position {
        std::int32_t x = 0, y = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    const std::optional<Position>& position() const;
    SourceType source_type() const;
    CursorMode cursor_mode() const;
    // The token that restores this source next time; empty when the portal gave none.
    const std::string& restore_token() const;

    struct State;
    explicit CastSession(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

// Creates a session, selects the source (the dialog, or the restore token), starts it and
// opens its PipeWire remote. Checks `cancel` while it waits; once it is set the pending
// request is closed and the start ends as cancelled.
std::expected<CastSession, PortalError> start_cast(const CastRequest& request, const std::atomic<bool>& cancel);

}  // namespace orvo::platform::portal
