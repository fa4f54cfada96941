#include "orvo_share/review_server.hpp"

#include "orvo_core/dir_handle.hpp"
#include "orvo_share/feedback.hpp"
#include "orvo_share/page.hpp"
#include "orvo_share/viewer.hpp"
#include "serve.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

namespace orvo::share {
namespace {

constexpr std::size_t kMaxReviewJson = 33'554'432;

Error io(std::error_code ec) { return Error{Error::Io{ec}}; }
std::error_code last_error() { return {errno, std::system_category()}; }

struct Range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

std::optional<std::uint64_t> decimal(std::string_view s) {
    std::uint64_t n = 0;
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The one satisfiable range of a "bytes=" header against a file of `length` bytes; the unit
// is compared without regard to case (RFC 9110 14.1).
std::optional<Range> single_range(std::string_view header, std::uint64_t length) {
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || !std::equal(kUnit.begin(), kUnit.end(), header.begin(), [](char u, char c) {
            return u == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        })) {
        return std::nullopt;
    }
    const std::string_view spec = trim(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return std::nullopt;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first_text = trim(spec.substr(0, dash));
    const auto last_text = trim(spec.substr(dash + 1));
    if (first_text.empty()) {
        const auto n = decimal(last_text);
        if (!n || *n == 0 || *n > length) return std::nullopt;
        return Range{length - *n, length - 1};
    }
    const auto first = decimal(first_text);
    if (!first || *first >= length) return std::nullopt;
    if (last_text.empty()) return Range{*first, length - 1};
    const auto last = decimal(last_text);
    if (!last || *last < *first) return std::nullopt;
    return Range{*first, std::min(*last, length - 1)};
}

struct Host : Handler {
    std::string base;
    std::string expected_host;
    std::string expected_origin;
    std::string page;
    std::int64_t duration = 0;
    core::DirHandle folder;
    std::unique_ptr<Feedback> feedback;

    explicit Host(core::DirHandle f) : folder(std::move(f)) {}

    void dispatch(http::Request& request, const StopFlag& stop) override {
        if (stop->load()) return send(request, 404);
        const auto route = route_of(request, expected_host, base);
        if (!route) return send(request, 404);
        const auto& method = request.method();
        const bool read = method == "GET" || method == "HEAD";
        if (read && (*route == "" || *route == "index.html")) return send(request, 200, "text/html; charset=utf-8", page);
        if (read && *route == "video.mp4") return video(request, stop);
        if (method == "GET" && *route == "feedback") return read_feedback(request);
        if (method == "POST" && *route == "feedback") return post_feedback(request, *stop);
        send(request, 404);
    }

    void video(http::Request& request, const StopFlag& stop) {
        auto file = folder.open_beneath("video.mp4", O_RDONLY | O_NONBLOCK);
        if (!file) return send(request, 404);
        struct stat st{};
        if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return send(request, 404);
        const auto length = static_cast<std::uint64_t>(st.st_size);
        http::Response response;
        Range range{0, length - 1};
        response.headers = {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "private, no-store"}};
        if (const auto header = request.header("Range")) {
            const auto one = single_range(*header, length);
            if (!one) {
                http::Response refused;
                refused.status = 416;
                refused.headers = {{"Content-Range", "bytes */" + std::to_string(length)}};
                [[maybe_unused]] auto written = request.respond(std::move(refused));
                return;
            }
            range = *one;
            response.status = 206;
            response.headers.push_back({"Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                             std::to_string(range.last) + "/" + std::to_string(length)});
        }
        if (::lseek(file->get(), static_cast<off_t>(range.first), SEEK_SET) < 0) return send(request, 500);
        response.length = range.last - range.first + 1;
        // The session's reader: the facility thread sends the file from its position, and the
        // stop flag ends the answer at its next read.
        response.file = http::FileBody{std::move(*file), stop};
        [[maybe_unused]] auto written = request.respond(std::move(response));
    }

    void read_feedback(http::Request& request) {
        if (!feedback) return send(request, 403);
        const auto list = feedback->list_json();
        if (!list) return send(request, 500);
        send(request, 200, "application/json", *list);
    }

    void post_feedback(http::Request& request, const std::atomic<bool>& stop) {
        if (!feedback) return send(request, 403);
        if (request.header("Origin") != std::optional<std::string_view>(expected_origin)) return send(request, 403);
        const auto type = request.header("Content-Type");
        if (!type || type->substr(0, type->find(';')) != "application/json") return send(request, 403);
        const auto declared = request.content_length();
        if (!declared || *declared > kMaxPostBytes) return send(request, 413);
        const auto body = request.read_body(kMaxPostBytes + 1);
        if (!body || body->size() > kMaxPostBytes) return send(request, 400);
        const auto object_start = body->find_first_not_of(" \t\r\n");
        auto entry = core::json::from_text<Entry>(*body);
        if (object_start == std::string::npos || (*body)[object_start] != '{' || !entry) return send(request, 400);
        if (!entry->valid(duration)) return send(request, 422);
        switch (feedback->add(std::move(*entry), stop)) {
            case Feedback::Added::stopping: return send(request, 403);
            case Feedback::Added::full: return send(request, 409);
            case Feedback::Added::failed: return send(request, 500);
            case Feedback::Added::stored: return send(request, 201, "application/json", "{}");
        }
    }
};

std::expected<std::string, Error> read_review_json(const core::DirHandle& folder) {
    auto file = folder.open_beneath("review.json", O_RDONLY | O_NONBLOCK);
    if (!file) return std::unexpected(lookup_error(file.error()));
    std::string text;
    std::array<char, 65536> chunk;
    while (text.size() <= kMaxReviewJson) {
        const ssize_t n = ::read(file->get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(io(last_error()));
        if (n == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (text.size() > kMaxReviewJson) return std::unexpected(Error{Fault::ViewerDataTooLarge});
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::expected<Session, Error> Session::start(const std::filesystem::path& review, const http::Address& listener) {
    return with_origin(review, listener, std::nullopt);
}

std::expected<Session, Error> Session::with_origin(const std::filesystem::path& review, const http::Address& listener,
                                                   std::optional<std::string_view> origin) {
    std::optional<WebUrl> public_origin;
    if (origin) {
        auto url = parse_web_url(*origin);
        if (!url) return std::unexpected(Error{url.error()});
        if (!listener.loopback() || url->scheme != "https" || url->host.empty() || url->path != "/" || url->query ||
            url->fragment || url->credentials) {
            return std::unexpected(Error{Fault::OriginRules});
        }
        public_origin = std::move(*url);
    }
    if (listener.unspecified()) return std::unexpected(Error{Fault::SpecificInterface});
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(review, ec);
    const auto folder_context = "Cannot open review folder " + review.string();
    if (ec) return std::unexpected(io(ec).with_context(folder_context));
    auto folder = core::DirHandle::open(canonical.c_str());
    if (!folder) return std::unexpected(io(folder.error()).with_context(folder_context));
    const auto named = [&](Error e, std::string_view file) {
        if (e.needs_name()) e.context.push_back("Cannot read " + (review / file).string());
        return std::unexpected(std::move(e));
    };
    auto data = read_review_json(*folder);
    if (!data) return named(data.error(), "review.json");
    auto page = read_page(*data);
    if (!page) return named(Error{page.error()}, "review.json");
    if (page->version != 1 || page->duration <= 0 || page->resources.size() > kMaxResources) {
        return std::unexpected(Error{Fault::InvalidReview});
    }
    for (const auto& r : page->resources) {
        if (auto ok = r.validate(); !ok) return std::unexpected(ok.error());
    }
    const auto video = folder->stat_beneath("video.mp4");
    if (!video) return named(lookup_error(video.error()), "video.mp4");
    if (!S_ISREG(video->st_mode)) return std::unexpected(Error{Fault::MissingVideo});

    auto host = std::make_shared<Host>(std::move(*folder));
    host->duration = page->duration;
    if (page->feedback) {
        auto store = Feedback::open(canonical, page->duration);
        if (!store) return std::unexpected(store.error());
        host->feedback = std::move(*store);
    }

    auto listening = listen(listener);
    if (!listening) return std::unexpected(listening.error());
    host->base = listening->base;
    host->expected_origin = public_origin ? public_origin->origin() : "http://" + listening->server->local_address().host_port();
    host->expected_host = host->expected_origin.substr(host->expected_origin.find("://") + 3);
    host->page = html(*data);
    replace_all(host->page, "data-session=\"off\"", "data-session=\"on\"");

    Session session;
    session.address_ = listening->server->local_address();
    session.link_ = public_origin ? host->expected_origin + host->base : listening->link;
    auto stop = start_workers(std::move(listening->server), host);
    if (!stop) return std::unexpected(stop.error());
    session.stop_ = std::move(*stop);
    return session;
}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        if (stop_) stop_->store(true);
        link_ = std::move(other.link_);
        address_ = other.address_;
        stop_ = std::move(other.stop_);
    }
    return *this;
}

Session::~Session() {
    if (stop_) stop_->store(true);
}

}  // namespace orvo::share
