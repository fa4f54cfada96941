// Serves one review folder on 127.0.0.1 until the process is killed: prints the link on a line
// of its own, then only waits. The crash check kills it while viewers post.
//
//   orvo_share_serve_until_killed FOLDER

#include "orvo_share/review_server.hpp"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: orvo_share_serve_until_killed FOLDER\n", stderr);
        return 2;
    }
    auto session = orvo::share::Session::start(argv[1], *orvo::share::http::Address::parse("127.0.0.1", 0));
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().to_string().c_str());
        return 1;
    }
    std::printf("%s\n", session->link().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
