#include "encoder/task_graph.hpp"

#include <utility>

namespace plenk::video::encode {

TaskGraph::~TaskGraph() {
    pool_.help_until([this] {
        std::lock_guard lock(mutex_);
        return nodes_.empty();
    });
}

bool TaskGraph::finished(Id id) const { return id < next_ && !nodes_.contains(id); }

TaskGraph::Id TaskGraph::add(std::function<void()> body, std::span<const Id> deps) {
    Id id = 0;
    bool ready = false;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        Node& node = nodes_[id];
        node.body = std::move(body);
        for (Id d : deps) {
            auto it = nodes_.find(d);
            if (it == nodes_.end() || d == id) continue;
            it->second.dependents.push_back(id);
            ++node.waiting;
        }
        ready = node.waiting == 0;
    }
    if (ready) start(id);
    return id;
}

void TaskGraph::start(Id id) {
    pool_.submit([this, id] { run(id); });
}

void TaskGraph::run(Id id) {
    std::function<void()> body;
    {
        std::lock_guard lock(mutex_);
        body = std::move(nodes_.at(id).body);
    }
    body();
    body = nullptr;
    std::vector<Id> ready;
    {
        std::lock_guard lock(mutex_);
        auto it = nodes_.find(id);
        for (Id d : it->second.dependents) {
            if (--nodes_.at(d).waiting == 0) ready.push_back(d);
        }
        nodes_.erase(it);
    }
    for (Id d : ready) start(d);
}

void TaskGraph::wait(std::span<const Id> ids) {
    pool_.help_until([&] {
        std::lock_guard lock(mutex_);
        for (Id id : ids) {
            if (!finished(id)) return false;
        }
        return true;
    });
}

}  // namespace plenk::video::encode
