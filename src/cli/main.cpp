// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "cli/help.h"
#include "cli/standard_output.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A descriptor 0, 1 or 2 the program was started without would be taken by the next file
    // it opens, which would then be read as standard input or written over by its output.
    quillmoor::base::OpenStandardDescriptors();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    quillmoor::cli::DescriptorOutput standardOutput(STDOUT_FILENO);
    std::ostream out(&standardOutput);
    const std::optional<int> answered = quillmoor::cli::AnswerHelpOrVersion(args, out);
    int status = 0;
    // Memory that runs out (a limit set with ulimit, input larger than the machine) ends the
    // command with a message rather than an abort; what was printed before stays.
    try {
        status = answered ? *answered : quillmoor::cli::RunCli(args, out, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "quillmoor-cli: " << (args.empty() ? std::string() : args.front() + ": ")
                  << std::strerror(ENOMEM) << '\n';
        status = 1;
    }
    if (const int error = standardOutput.Close()) {
        std::cerr << "quillmoor-cli: cannot write standard output: " << std::strerror(error)
                  << '\n';
        return 1;
    }
    return status;
}
