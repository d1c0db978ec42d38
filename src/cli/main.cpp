// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "cli/help.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const std::optional<int> status = quillmoor::cli::AnswerHelpOrVersion(args, std::cout))
        return *status;
    return quillmoor::cli::RunCli(args, std::cout, std::cerr);
}
