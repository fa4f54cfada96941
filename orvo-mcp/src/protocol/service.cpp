#include "orvo_mcp/protocol/service.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvo::mcp::protocol {

std::string_view negotiated_version(std::string_view requested) {
    const auto known = std::find(kProtocolVersions.begin(), kProtocolVersions.end(), requested);
    return known != kProtocolVersions.end() ? *known : kDefaultProtocolVersion;
}

// What the reader and the answering workers share.
struct Service::Shared {
    explicit Shared(int out_fd) : writer(out_fd) {}

    LineWriter writer;
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;                // requests not answered yet
    // By the id's JSON text: the requests in progress and whether the client cancelled them.
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> cancelled;
    bool closed = false;                    // after cancel(): nothing more is written
    LineReader* reader = nullptr;           // woken when a write fails, while run() runs

    std::shared_ptr<const std::atomic<bool>> begin(const std::string& id) {
        std::lock_guard lock(mutex);
        ++pending;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        // A reused id of a request still in progress keeps the first one's flag.
        return cancelled.emplace(id, flag).first->second;
    }
    // Whether the answer is still wanted; the request is no longer in progress.
    bool wanted(const std::string& id) {
        std::lock_guard lock(mutex);
        const auto at = cancelled.find(id);
        bool dropped = closed;
        if (at != cancelled.end()) {
            dropped = dropped || at->second->load();
            cancelled.erase(at);
        }
        return !dropped;
    }
    void done() {
        std::lock_guard lock(mutex);
        --pending;
        idle.notify_all();
    }
    void cancel_request(const std::string& id) {
        std::lock_guard lock(mutex);
        const auto at = cancelled.find(id);
        if (at != cancelled.end()) at->second->store(true);
    }
    void send(const std::string& text) {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
        }
        if (!writer.write(text)) {
            std::lock_guard lock(mutex);
            if (reader != nullptr) reader->wake();
        }
    }
    void drain() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return pending == 0; });
    }
};

namespace {

// The answers of one batch, sent as one array once the last member is answered.
struct Batch {
    std::mutex mutex;
    std::size_t remaining = 1;  // one for the reader until every member is dispatched
    std::vector<std::string> parts;
};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string id_key(const json::Value& id) { return sorted_text(id); }

std::string answer_text(const json::Value& id, const Answer& answer) {
    return answer ? result_text(&id, *answer) : error_text(&id, answer.error());
}

}  // namespace

Service::Service(Methods& methods, int in_fd, int out_fd, std::size_t max_line)
    : methods_(methods), reader_(in_fd, max_line), shared_(std::make_shared<Shared>(out_fd)) {}

Service::~Service() = default;

void Service::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    reader_.wake();
}

void Service::serve_call(const Call& call, const Sink& send) {
    if (!call.id) {
        if (call.method == "notifications/cancelled" && call.params != nullptr) {
            if (const json::Value* request = call.params->find("requestId")) {
                if (request->is_string() || request->is_number()) shared_->cancel_request(id_key(*request));
            }
        }
        return;  // every other notification needs nothing
    }
    const json::Value& id = *call.id;
    if (call.method == "ping") {
        send(result_text(&id, json::Value::object()));
    } else if (call.method == "tools/list") {
        send(result_text(&id, methods_.tools_list()));
    } else if (call.method == "initialize") {
        send(error_text(&id, {kInvalidRequest, "Invalid request: the session is already initialized"}));
    } else if (call.method == "tools/call") {
        const std::string key = id_key(id);
        auto cancelled = shared_->begin(key);
        auto shared = shared_;
        methods_.call_tool(
            call.params,
            [shared, id, key, send](Answer answer) {
                send(shared->wanted(key) ? std::optional(answer_text(id, answer)) : std::nullopt);
                shared->done();
            },
            std::move(cancelled));
    } else {
        send(error_text(&id, {kMethodNotFound, "Method not found: " + call.method}));
    }
}

void Service::serve_line(const std::string& text) {
    auto shared = shared_;
    const Sink send_line = [shared](std::optional<std::string> line) {
        if (line) shared->send(*line);
    };
    auto parsed = json::parse(text);
    if (!parsed) {
        send_line(error_text(nullptr, {kParseError, "Parse error: " + parsed.error().to_string()}));
        return;
    }
    const auto serve_one = [this](const Incoming& incoming, const Sink& send) {
        if (const auto* invalid = std::get_if<Invalid>(&incoming)) {
            send(error_text(invalid->id ? &*invalid->id : nullptr, invalid->error));
        } else if (const auto* call = std::get_if<Call>(&incoming)) {
            serve_call(*call, send);
        }
    };
    if (!parsed->is_array()) {
        serve_one(classify(*parsed), send_line);
        return;
    }
    if (!batches_ || parsed->items().empty()) {
        send_line(error_text(nullptr, {kInvalidRequest, batches_ ? "Invalid request: empty batch"
                                                                 : "Invalid request: batches are not accepted"}));
        return;
    }
    auto batch = std::make_shared<Batch>();
    const auto finish_one = [batch, shared]() {
        std::vector<std::string> parts;
        {
            std::lock_guard lock(batch->mutex);
            if (--batch->remaining != 0) return;
            parts = std::move(batch->parts);
        }
        if (parts.empty()) return;
        std::string line = "[";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i != 0) line += ',';
            line += parts[i];
        }
        line += ']';
        shared->send(line);
    };
    for (const json::Value& member : parsed->items()) {
        const Incoming incoming = classify(member);
        const Call* call = std::get_if<Call>(&incoming);
        // Notifications and replies are never answered.
        const bool answered = std::holds_alternative<Invalid>(incoming) || (call != nullptr && call->id);
        if (answered) {
            std::lock_guard lock(batch->mutex);
            ++batch->remaining;
        }
        serve_one(incoming, [batch, finish_one](std::optional<std::string> part) {
            if (part) {
                std::lock_guard lock(batch->mutex);
                batch->parts.push_back(std::move(*part));
            }
            finish_one();
        });
    }
    finish_one();
}

std::expected<End, core::AppError> Service::run() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->reader = &reader_;
    }
    auto outcome = serve();
    std::lock_guard lock(shared_->mutex);
    shared_->reader = nullptr;
    return outcome;
}

std::expected<End, core::AppError> Service::serve() {
    // The handshake. Either side may ping at any time, so a client that checks
    // the server is alive before its handshake is answered and still waited for;
    // any other first message ends the service.
    const core::AppError not_initialize{"expected an initialize request as the first message", {}};
    std::optional<json::Value> message;
    const Call* call = nullptr;
    Incoming incoming;
    for (;;) {
        Line first;
        do {
            first = reader_.next();
        } while (first.kind == Line::Kind::text && blank(first.text));
        switch (first.kind) {
            case Line::Kind::end:
                return std::unexpected(core::AppError{"the input ended before the initialize request", {}});
            case Line::Kind::failed:
                return std::unexpected(core::AppError{"reading the initialize request", {first.error.message()}});
            case Line::Kind::woken:
                return End::cancelled;
            case Line::Kind::too_long:
            case Line::Kind::text:
                break;
        }
        if (first.kind == Line::Kind::too_long) return std::unexpected(not_initialize);
        auto parsed = json::parse(first.text);
        if (!parsed) return std::unexpected(not_initialize);
        message = std::move(*parsed);
        incoming = classify(*message);
        call = std::get_if<Call>(&incoming);
        if (call == nullptr || !call->id || call->method != "ping") break;
        if (!shared_->writer.write(result_text(&*call->id, json::Value::object()))) return End::transport_failed;
    }
    if (call == nullptr || !call->id || call->method != "initialize" || call->params == nullptr) {
        return std::unexpected(not_initialize);
    }
    const json::Value* requested = call->params->find("protocolVersion");
    if (requested == nullptr || !requested->is_string()) return std::unexpected(not_initialize);
    const std::string_view version = negotiated_version(requested->as_string());
    batches_ = version == kBatchProtocolVersion;
    json::Value result = methods_.initialize_result();
    result.members().push_back(json::Member{"protocolVersion", 0, json::Value::string(std::string(version))});
    if (!shared_->writer.write(result_text(&*call->id, result))) return End::transport_failed;

    for (;;) {
        Line line = reader_.next();
        switch (line.kind) {
            case Line::Kind::text:
                if (!blank(line.text)) serve_line(line.text);
                break;
            case Line::Kind::too_long:
                shared_->send(error_text(nullptr, {kInvalidRequest, "Invalid request: the message exceeds 64 MiB"}));
                break;
            case Line::Kind::end:
                shared_->drain();
                return shared_->writer.failed() ? End::transport_failed : End::input_closed;
            case Line::Kind::failed:
                return End::transport_failed;
            case Line::Kind::woken:
                return shared_->writer.failed() ? End::transport_failed : End::cancelled;
        }
        if (shared_->writer.failed()) return End::transport_failed;
    }
}

}  // namespace orvo::mcp::protocol
