// SPDX-License-Identifier: ISC
#include "bench_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The child gets a copy of this process's whole environment, read from here, with the ready
// variable added when a pipe is asked for.
extern char** environ;

namespace quillmoor::bench {

// Both modes take their memory figure from wait4. With `readyPipe`, the time stops at the child's
// first byte on the pipe, and ok means exactly one byte arrived. Without it, the time stops when
// the child is reaped, and ok means it exited with status 0.
ChildRun RunChild(const std::vector<std::string>& argv, bool readyPipe)
{
    ChildRun run;
    std::vector<char*> args;
    // posix_spawn takes non-const pointers; these point into `argv`'s strings, which outlive the
    // call.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int ready[2] = {-1, -1};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    if (readyPipe) {
        if (::pipe(ready) != 0)
            return run;
        // pipe() does not set close-on-exec, so the child inherits the write end and finds its
        // number in this variable.
        environment.push_back("QUILLMOOR_BENCH_READY_FD=" + std::to_string(ready[1]));
    }
    std::vector<char*> env;
    // These pointers go into `environment`'s strings, so nothing may be added to it from here on.
    for (std::string& entry : environment)
        env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The child drops the read end so that only this process reads the pipe.
    if (readyPipe)
        posix_spawn_file_actions_addclose(&actions, ready[0]);

    const double start = Now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's write end is closed, the child holds the only writer, so a child that
    // exits without writing makes read() return 0 instead of blocking for ever.
    if (readyPipe)
        ::close(ready[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(spawned));
        if (readyPipe)
            ::close(ready[0]);
        return run;
    }
    double end = 0.0;
    if (readyPipe) {
        char byte = 0;
        ssize_t got;
        while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) { }
        end = Now();
        ::close(ready[0]);
        run.ok = got == 1;
    }
    int status = 0;
    rusage usage {};
    // wait4 reaps the child in both modes and fills `usage` with its own resources, not this
    // process's.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    if (!readyPipe) {
        end = Now();
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // For example, start at 10.00 and a ready byte at 10.35 gives 0.35 s.
    run.seconds = end - start;
    run.peakKb = usage.ru_maxrss;
    return run;
}

long PeakRssKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void PrintTimings(const char* label, const std::vector<double>& seconds)
{
    // Median sorts a copy, so the list prints in run order; {3,1,2,4} s gives the lower middle,
    // 2000 ms.
    std::printf("%s: median %.1f ms of %zu (", label, Median(seconds) * 1000.0, seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i)
        std::printf("%s%.1f", i ? " " : "", seconds[i] * 1000.0);
    std::printf(")\n");
}

} // namespace quillmoor::bench
