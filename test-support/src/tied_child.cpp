#include "orvo_test_support/tied_child.hpp"

#include <utility>

#include <csignal>

namespace orvo::test_support {

platform::SpawnRequest tied_to_this_process(platform::SpawnRequest request) {
    static const auto setpriv = platform::find_program("setpriv", platform::path_folders_of_environment());
    if (!setpriv) return request;
    std::vector<std::string> args = {"--pdeathsig", "TERM", "--", request.program.string()};
    args.insert(args.end(), std::make_move_iterator(request.args.begin()), std::make_move_iterator(request.args.end()));
    request.program = *setpriv;
    request.args = std::move(args);
    return request;
}

void stop_child(platform::Child& child, std::chrono::milliseconds limit) {
    if (child.pid() <= 0) return;
    ::kill(child.pid(), SIGTERM);
    auto ended = child.wait_for(limit, std::chrono::milliseconds(10));
    if (!ended || !*ended) (void)child.kill();
}

}  // namespace orvo::test_support
