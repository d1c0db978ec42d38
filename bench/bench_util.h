// SPDX-License-Identifier: ISC
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillmoor::bench {

// Wall-clock seconds since an arbitrary fixed point.
inline double Now()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The median of a set of timings (the lower middle one for an even count).
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// One run of a child process: wall seconds until it exited (or, with `readyPipe`, until it
// wrote its first byte to the pipe named by QUILLMOOR_BENCH_READY_FD), and its peak resident
// memory in kB.
struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    long peakKb = 0;
};

// Runs `argv` with standard output sent to /dev/null.
ChildRun RunChild(const std::vector<std::string>& argv, bool readyPipe = false);

// Peak resident memory of this process so far, in kB.
long PeakRssKb();

// Prints "label: median X ms of N (a b c ...)".
void PrintTimings(const char* label, const std::vector<double>& seconds);

} // namespace quillmoor::bench
