// orvoplenk: parse the command line, run one subcommand, print its result line.

#include "orvo_cli/parser.hpp"
#include "orvo_cli/run.hpp"
#include "orvo_encode/temp_output.hpp"
#include "orvo_platform/process.hpp"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <variant>
#include <vector>

namespace {

void write_all(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Ctrl+C, a kill or the terminal hanging up while a command writes: the
// programs it runs (the recogniser, ffmpeg) end, which a signal sent to this
// program alone would not do; then its hidden files and scratch folders go,
// with nothing left writing in them; then the signal's default action ends the
// program (the handler was reset on entry; the raised signal comes once it
// returns).
void stop_writing(int signal) {
    orvo::platform::end_children();
    orvo::encode::abandon_unpublished_outputs();
    ::raise(signal);
}

void remove_unfinished_on_stop() {
    struct sigaction stop {};
    stop.sa_handler = stop_writing;
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &stop, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    auto cli = orvo::cli::parse_command_line(args);
    if (!cli) {
        const auto& exit = cli.error();
        write_all(exit.stream == orvo::cli::ParserExit::Stream::out ? stdout : stderr, exit.text);
        return exit.status;
    }
    // record and serve-review take the stop signals themselves.
    const auto& command = cli->command;
    if (!std::holds_alternative<orvo::cli::Record>(command) && !std::holds_alternative<orvo::cli::ServeReview>(command))
        remove_unfinished_on_stop();
    auto result = orvo::cli::run(command);
    if (!result) {
        write_all(stderr, result.error().report());
        return 1;
    }
    if (*result) write_all(stdout, **result + "\n");
    return 0;
}
