// SPDX-License-Identifier: ISC
// The command-line tool's reading of a stream over any text: LogRun with streams, read from a
// pipe in small blocks, so the guess that the stream holds no CR LF pair is taken and undone
// within a short input. The first byte chooses the block size; the rest is the log. The
// result must be that of parsing the text with its line ends known beforehand, or, for a
// stream that is no plain receiver log, that of reading the same bytes from a file, except
// that a KISS stream stamps a frame that carries no time with its arrival: where the file's
// reading has no time stamp, the stream's may be such a time.
#include "base/files.h"
#include "frames/container.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/log_file.h"
#include "ingest/log_run.h"
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "support/log_text.h"
#include "support/model_checks.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

// A time of arrival as the stream stamps it, "YYYY-MM-DD HH:MM:SS".
bool IsArrivalTime(std::string_view text)
{
    if (text.size() != 19)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (i == 4 || i == 7         ? c != '-'
                : i == 10            ? c != ' '
                : i == 13 || i == 16 ? c != ':'
                                     : !digit)
            return false;
    }
    return true;
}

void ForgetArrival(std::string& stream, const std::string& file)
{
    if (file.empty() && IsArrivalTime(stream))
        stream.clear();
}

// Drops from the stream's model the arrival times where the file's model has no time stamp.
void ForgetArrivalTimes(model::Model& stream, const model::Model& file)
{
    ForgetArrival(stream.currentTimestamp, file.currentTimestamp);
    const auto forget = [](auto& streamStore, const auto& fileStore) {
        for (std::int64_t i = 1; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i)
            ForgetArrival(streamStore.Read(i)->timestamp, fileStore.Read(i)->timestamp);
    };
    forget(stream.wodStore, file.wodStore);
    forget(stream.transceiverStore, file.transceiverStore);
    forget(stream.ebn0Store, file.ebn0Store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t blockSize = 1 + data[0] % 64;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The whole text fits the pipe, so no writer is needed beside the reader.
    int ends[2];
    FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0, "no pipe");
    const int room = ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    text = text.substr(0, static_cast<std::size_t>(room > 0 ? room : 65536));
    const bool written = base::WriteAll(ends[1], text);
    ::close(ends[1]);
    FUZZ_CHECK(written, "the pipe took not every byte");

    model::Model& model = FreshModel(0);
    present::HeadlessWindow window(model);
    ingest::LogRun run(model, window, ingest::LfOnlyLogs::kReadAsLines, true);
    run.ReadStreams(true, blockSize);
    std::string failure;
    const ingest::LogRunResult result
        = run.Run({"/dev/fd/" + std::to_string(ends[0])}, {}, &failure);
    ::close(ends[0]);
    FUZZ_CHECK(result == ingest::LogRunResult::kCompleted, failure);

    model::Model& expected = FreshModel(1);
    present::HeadlessWindow expectedWindow(expected);
    if (frames::RecogniseContainer(text.substr(0, 64 * 1024), "-")
        == frames::ContainerKind::kReceiverLog) {
        ingest::ParseReceiverText(WithCrLf(text), expected, expectedWindow);
    } else {
        // A stream of another kind (frame dumps, KISS, archives) reads as the same bytes in a
        // file do.
        char name[] = "/tmp/quillmoor-log-stream-fuzz-XXXXXX";
        const int file = ::mkstemp(name);
        FUZZ_CHECK(file >= 0 && base::WriteAll(file, text), "no file for the reference");
        ::close(file);
        ingest::LogRun fileRun(expected, expectedWindow, ingest::LfOnlyLogs::kReadAsLines, true);
        const ingest::LogRunResult fileResult = fileRun.Run({name}, {}, &failure);
        ::unlink(name);
        FUZZ_CHECK(fileResult == ingest::LogRunResult::kCompleted, failure);
        ForgetArrivalTimes(model, expected);
    }
    FUZZ_CHECK_EMPTY(ModelDifference(model, expected));
    FUZZ_CHECK(window.Hexdump() == expectedWindow.Hexdump(), "the hexdumps differ");
    FUZZ_CHECK(window.message == expectedWindow.message, "the messages differ");
    FUZZ_CHECK(window.counterText == expectedWindow.counterText, "the counters differ");
    return 0;
}
