// orvoplenk: parse the command line, run one subcommand, print its result line.

#include "orvo_cli/parser.hpp"
#include "orvo_cli/run.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

void write_all(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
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
    auto result = orvo::cli::run(cli->command);
    if (!result) {
        write_all(stderr, result.error().report());
        return 1;
    }
    if (*result) write_all(stdout, **result + "\n");
    return 0;
}
