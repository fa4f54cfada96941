// Runs only the GIF check on the GIF files named on the command line and
// prints its outcome with the peak resident size of the process that ran it:
// "ok MAXRSS_KIB" or "error MESSAGE".
//
// The check runs in a forked child: a program started by another one begins
// with its parent's peak as its own, while a forked child's count starts from
// this small program.

#include "gif_graphic.hpp"

#include "orvo_mcp/server/graphics.hpp"

#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int check(int argc, char** argv) {
    std::vector<orvo::core::Graphic> graphics;
    for (int i = 1; i < argc; ++i) graphics.push_back(orvo::mcp::testing::gif_file_graphic(argv[i]));
    const auto checked = orvo::mcp::server::graphics::validate_gifs(graphics);
    if (!checked) {
        std::printf("error %s\n", checked.error().text().c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("ok %ld\n", usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        const int status = check(argc, argv);
        std::fflush(stdout);
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
}
