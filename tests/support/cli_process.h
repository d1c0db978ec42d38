// SPDX-License-Identifier: ISC
#pragma once

// quillmoor-cli run as a process of its own (QUILLMOOR_CLI_PATH names it), for tests of
// several programs at once.

#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace quillmoor::testing_support {

// Starts quillmoor-cli with `args`, its standard output thrown away; its process id.
inline pid_t StartCli(const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv {const_cast<char*>(QUILLMOOR_CLI_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(QUILLMOOR_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace quillmoor::testing_support
