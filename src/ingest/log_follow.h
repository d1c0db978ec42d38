// SPDX-License-Identifier: ISC
#pragma once

#include "base/files.h"
#include "ingest/log_run.h"
#include "model/model.h"
#include "present/window_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ingest {

// The name that follows standard input instead of a file.
inline constexpr std::string_view kStandardInputName = "-";

// The most bytes one read of a followed file hands over: a long log that is already there
// when following starts is read in several steps, so the window stays live between them.
inline constexpr std::size_t kFollowReadLimit = std::size_t {4} << 20;

// Why a followed file is read again from a start.
enum class FollowRestart {
    kNone,
    kTruncated, // the file became shorter than what was read of it
    kReplaced, // the path names another file now (renamed over, or removed and made anew)
    kOverwritten, // the bytes already read were written over in place
};

// What one read of a followed file found.
struct TailStep {
    std::uint64_t bytes = 0; // bytes handed over
    bool more = false; // stopped at the limit with more bytes waiting
    bool appeared = false; // the file was missing and is there now
    // The path names another file now, which begins with the bytes already read (an rsync or
    // an editor that renames a copy over the log): it is read on from where the old one was.
    bool continued = false;
    FollowRestart restart = FollowRestart::kNone;
    bool missing = false; // nothing at the path (yet, or any more)
    bool ended = false; // standard input reached its end
    std::string error; // why the path cannot be followed now ("" when it can)
    // What the user should know that is no failure: a line too long to hold, skipped.
    std::vector<std::string> notices;
};

// Whether a path can be followed: standard input, a regular file or a path where nothing is
// yet. A folder or a device is refused with the reason in `error`.
bool CheckFollowable(const std::string& path, std::string* error);

// The bytes appended to a file as they come, read through a descriptor held open. It never
// writes: a followed file is only read. The file is looked at again on every Read and known
// by its content, not by its size alone: the first bytes read and the last ones are kept, and
// whenever the file's size or modification time changed they are compared with what the
// file holds there now. A truncation (the file shorter than the bytes read), bytes written
// over in place, and a replacement (the path names another file) that does not begin with
// the bytes read restart the reading at the file's start; a replacement that does begin
// with them (rsync, an editor saving the old content plus new lines) is read on from where
// the old file was, so nothing is read twice. The bytes the old file got before it was
// replaced are read first. A path with nothing at it is waited for. "-" reads standard
// input, which is never waited for: Read takes what is there.
class FileTail {
public:
    explicit FileTail(std::string path, int inputDescriptor = STDIN_FILENO);

    // Hands over what was appended since the last read, at most `most` bytes. `onRestart` is
    // called before the first bytes of a file read again from its start.
    TailStep Read(const std::function<void(std::string_view)>& onBytes,
        const std::function<void(FollowRestart)>& onRestart, std::size_t most = kFollowReadLimit);

    const std::string& path() const { return path_; }
    bool standardInput() const { return standardInput_; }
    // The descriptor to watch for input when following standard input, else -1.
    int inputDescriptor() const { return standardInput_ ? input_ : -1; }
    bool ended() const { return ended_; }
    std::uint64_t offset() const { return offset_; }

private:
    TailStep ReadInput(const std::function<void(std::string_view)>& onBytes, std::size_t most);
    bool Open(TailStep& step);
    std::uint64_t Drain(
        const std::function<void(std::string_view)>& onBytes, std::size_t most, bool& more);
    // Keeps what is needed to know the bytes read again: the first kept bytes and the last.
    void Remember(std::string_view bytes);
    void Forget();
    // Whether the open file still holds the bytes read where they were read.
    bool HoldsWhatWasRead() const;

    std::string path_;
    bool standardInput_;
    int input_;
    std::optional<base::Descriptor> file_;
    base::FileIdentity identity_;
    std::uint64_t offset_ = 0;
    bool opened_ = false; // a file was open at some time
    bool missingBefore_ = false;
    bool ended_ = false;
    std::vector<char> buffer_;
    std::string head_; // the file's first bytes, as read
    std::string lastRead_; // the last bytes read, up to the offset
    // The size and modification time at the last look: only a change of either is worth
    // reading the kept bytes again for.
    std::uint64_t seenSize_ = 0;
    std::int64_t seenModified_ = 0; // in nanoseconds
};

// A receiver log followed while it is written: the appended bytes go through one LogReader
// that reads every LF as a line end until a CR LF pair shows (see
// LogReader::SwitchToCrLfAtFirstPair), so the lines are those of one read of the finished
// log. A line waits for its line end. A followed log is never rewritten.
//
// After a replacement the old file's last bytes are read and its partial line handed over
// with the end-of-file steps, as at the end of any log; a truncated file's partial line is
// dropped, since the bytes it was made of are gone. Either way a fresh reader (frame buffer
// and all) then reads the new content from its start; records already stored stay.
class LogFollower {
public:
    LogFollower(model::Model& model, present::WindowPort& window, std::string path,
        int inputDescriptor = STDIN_FILENO);

    TailStep Read(std::size_t most = kFollowReadLimit);

    // Lines longer than `maxLine` bytes are skipped past their end, each told in the step's
    // notices (kDefaultMaxLine unless set).
    void SetMaxLine(std::uint64_t maxLine);

    // Ends the follow as the end of a log: the partial line is handed over and the end-of-file
    // steps run.
    void Finish();

    const FileTail& tail() const { return tail_; }

private:
    std::unique_ptr<LogReader> NewReader();

    model::Model& model_;
    present::WindowPort& window_;
    FileTail tail_;
    std::uint64_t maxLine_ = kDefaultMaxLine;
    std::vector<std::string> notices_;
    std::unique_ptr<LogReader> reader_;
};

// The complete lines appended to a followed text file (the weak-signal decoder's beacon
// lines), without their line ends (CR LF, lone LF or lone CR). A partial last line waits for
// its end; after a truncation or replacement it is dropped and the new file read from its
// start.
class LineFollower {
public:
    explicit LineFollower(std::string path, int inputDescriptor = STDIN_FILENO);

    TailStep Read(std::vector<std::string>& lines, std::size_t most = kFollowReadLimit);

    // Lines longer than `maxLine` bytes are skipped past their end, each told in the step's
    // notices (kDefaultMaxLine unless set).
    void SetMaxLine(std::uint64_t maxLine) { maxLine_ = maxLine; }

    // The partial line left when the follow ends, handed over as a line; empty when none.
    std::string TakePartialLine();

    const FileTail& tail() const { return tail_; }

private:
    FileTail tail_;
    std::string partial_;
    bool afterCr_ = false;
    std::uint64_t maxLine_ = kDefaultMaxLine;
    bool skipping_ = false; // inside a line too long to hold
    std::uint64_t linesEnded_ = 0; // in the file read now
};

} // namespace quillmoor::ingest
