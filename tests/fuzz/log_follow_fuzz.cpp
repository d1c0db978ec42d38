// SPDX-License-Identifier: ISC
// Following a log over any text: the log written in pieces, read after each, gives what one
// read of the whole log gives (records, window, and the lines too long to hold, told alike),
// and a log that only grows is never taken for a rewritten one. The first byte chooses the
// line limit (0: the default), the second the size of the pieces; the rest is the log.
#include "base/files.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/log_follow.h"
#include "present/headless_window.h"
#include "support/model_checks.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

// A folder of the run's own for the followed files, made once.
const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmoor-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no folder");
        return pattern;
    }();
    return folder;
}

// An empty file at `path` open for appending.
int Fresh(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, path);
    return fd;
}

// The notices without the log's name, which differs between the two files.
std::vector<std::string> Unnamed(const std::vector<std::string>& notices, const std::string& path)
{
    std::vector<std::string> unnamed;
    for (const std::string& notice : notices)
        unnamed.push_back(notice.rfind(path, 0) == 0 ? notice.substr(path.size()) : notice);
    return unnamed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint64_t maxLine = data[0] == 0 ? ingest::kDefaultMaxLine : data[0];
    const std::size_t piece = 1 + data[1] % 128;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string piecewise = Folder() + "/piecewise.txt";
    model::Model& model = FreshModel(0);
    present::HeadlessWindow window(model);
    std::vector<std::string> notices;
    {
        base::Descriptor file(Fresh(piecewise));
        ingest::LogFollower follower(model, window, piecewise);
        follower.SetMaxLine(maxLine);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            FUZZ_CHECK(base::WriteAll(file.get(), text.substr(at, piece)), "cannot append");
            ingest::TailStep step = follower.Read();
            FUZZ_CHECK(step.restart == ingest::FollowRestart::kNone && !step.continued,
                "a log that only grows was taken for a rewritten one");
            FUZZ_CHECK(step.error.empty(), step.error);
            for (std::string& notice : step.notices)
                notices.push_back(std::move(notice));
        }
        follower.Finish();
    }

    const std::string whole = Folder() + "/whole.txt";
    model::Model& expected = FreshModel(1);
    present::HeadlessWindow expectedWindow(expected);
    ingest::TailStep step;
    {
        base::Descriptor file(Fresh(whole));
        FUZZ_CHECK(base::WriteAll(file.get(), text), "cannot write");
        ingest::LogFollower follower(expected, expectedWindow, whole);
        follower.SetMaxLine(maxLine);
        step = follower.Read();
        follower.Finish();
    }
    FUZZ_CHECK(step.bytes == text.size(), "not every byte was read");
    FUZZ_CHECK_EMPTY(ModelDifference(model, expected));
    FUZZ_CHECK_EMPTY(WindowDifference(window, expectedWindow));
    FUZZ_CHECK(Unnamed(notices, piecewise) == Unnamed(step.notices, whole),
        "the lines too long were told otherwise");
    return 0;
}
