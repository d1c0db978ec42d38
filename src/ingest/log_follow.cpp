// SPDX-License-Identifier: ISC
#include "ingest/log_follow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace quillmoor::ingest {
namespace {

// The buffer one read fills; a read hands over at most this much at once.
constexpr std::size_t kTailBufferSize = std::size_t {1} << 20;

// How many of a followed file's first bytes, and of the last bytes read, are kept to know the
// file again: enough to hold a log's first lines and its last, cheap to read again at a poll.
constexpr std::size_t kKnownBytes = 4096;

std::int64_t ModifiedOf(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Whether the descriptor holds `bytes` at `offset`.
bool HoldsAt(int fd, std::string_view bytes, std::uint64_t offset)
{
    std::string now(bytes.size(), '\0');
    std::size_t got = 0;
    while (got < now.size()) {
        const ssize_t read
            = ::pread(fd, now.data() + got, now.size() - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        got += static_cast<std::size_t>(read);
    }
    return now == bytes;
}

base::FileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size)};
}

// The reason a file of this type cannot be followed, or "" when it can.
std::string RefusalOf(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(info.st_mode))
        return std::string(base::kNotARegularFile);
    return {};
}

} // namespace

bool CheckFollowable(const std::string& path, std::string* error)
{
    if (path == kStandardInputName)
        return true;
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true; // followed once it appears
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    const std::string refusal = RefusalOf(info);
    if (!refusal.empty() && error)
        *error = refusal;
    return refusal.empty();
}

FileTail::FileTail(std::string path, int inputDescriptor)
    : path_(std::move(path))
    , standardInput_(path_ == kStandardInputName)
    , input_(inputDescriptor)
{
}

TailStep FileTail::ReadInput(const std::function<void(std::string_view)>& onBytes, std::size_t most)
{
    TailStep step;
    if (ended_) {
        step.ended = true;
        return step;
    }
    if (buffer_.empty())
        buffer_.resize(kTailBufferSize);
    // Only what is already there is read: a poll without waiting before every read, so the
    // window and the command-line tool never block on a quiet pipe or terminal.
    while (step.bytes < most) {
        pollfd ready {input_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        const std::size_t room
            = std::min<std::uint64_t>(buffer_.size(), most - static_cast<std::size_t>(step.bytes));
        const ssize_t got = ::read(input_, buffer_.data(), room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            step.error = std::strerror(errno);
            ended_ = true;
            break;
        }
        if (got == 0) {
            ended_ = true;
            break;
        }
        onBytes(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
        step.bytes += static_cast<std::uint64_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
    }
    step.more = !ended_ && step.bytes >= most;
    step.ended = ended_;
    return step;
}

bool FileTail::Open(TailStep& step)
{
    // A path that names nothing (yet) is waited for; any other failure is reported.
    const auto failed = [&] {
        if (errno == ENOENT) {
            step.missing = true;
            missingBefore_ = true;
        } else {
            step.error = std::strerror(errno);
        }
        return false;
    };
    struct stat info { };
    if (::stat(path_.c_str(), &info) != 0)
        return failed();
    // A folder or device is refused before it is opened, since opening a device may already
    // do something; the type is checked again on the descriptor in case the path changed.
    if (std::string refusal = RefusalOf(info); !refusal.empty()) {
        step.error = std::move(refusal);
        return false;
    }
    base::Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return failed();
    if (::fstat(file.get(), &info) != 0) {
        step.error = std::strerror(errno);
        return false;
    }
    if (std::string refusal = RefusalOf(info); !refusal.empty()) {
        step.error = std::move(refusal);
        return false;
    }
    file_.emplace(file.release());
    identity_ = IdentityOf(info);
    step.appeared = missingBefore_;
    missingBefore_ = false;
    return true;
}

std::uint64_t FileTail::Drain(
    const std::function<void(std::string_view)>& onBytes, std::size_t most, bool& more)
{
    if (buffer_.empty())
        buffer_.resize(kTailBufferSize);
    std::uint64_t handed = 0;
    more = false;
    while (handed < most) {
        const std::size_t room
            = std::min<std::uint64_t>(buffer_.size(), most - static_cast<std::size_t>(handed));
        const ssize_t got
            = ::pread(file_->get(), buffer_.data(), room, static_cast<off_t>(offset_));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return handed;
        }
        if (got == 0)
            return handed;
        const std::string_view bytes(buffer_.data(), static_cast<std::size_t>(got));
        Remember(bytes);
        onBytes(bytes);
        handed += static_cast<std::uint64_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
    }
    struct stat info { };
    more = ::fstat(file_->get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > offset_;
    return handed;
}

void FileTail::Remember(std::string_view bytes)
{
    // Called before the offset moves past `bytes`.
    if (offset_ < kKnownBytes)
        head_.append(bytes.substr(0, kKnownBytes - static_cast<std::size_t>(offset_)));
    if (bytes.size() >= kKnownBytes) {
        lastRead_.assign(bytes.substr(bytes.size() - kKnownBytes));
    } else {
        lastRead_.append(bytes);
        if (lastRead_.size() > kKnownBytes)
            lastRead_.erase(0, lastRead_.size() - kKnownBytes);
    }
}

void FileTail::Forget()
{
    offset_ = 0;
    head_.clear();
    lastRead_.clear();
}

bool FileTail::HoldsWhatWasRead() const
{
    struct stat info { };
    if (::fstat(file_->get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) < offset_)
        return false;
    return HoldsAt(file_->get(), head_, 0)
        && HoldsAt(file_->get(), lastRead_, offset_ - lastRead_.size());
}

TailStep FileTail::Read(const std::function<void(std::string_view)>& onBytes,
    const std::function<void(FollowRestart)>& onRestart, std::size_t most)
{
    if (standardInput_)
        return ReadInput(onBytes, most);
    TailStep step;
    bool more = false;
    const auto restart = [&](FollowRestart why) {
        Forget();
        step.restart = why;
        if (onRestart)
            onRestart(why);
    };
    if (file_) {
        // Does the path still name the file held open?
        struct stat now { };
        const bool present = ::stat(path_.c_str(), &now) == 0;
        if (!present || !IdentityOf(now).SameFile(identity_)) {
            // The old file's last bytes first: a writer may have added them just before the
            // file was renamed away or removed.
            step.bytes += Drain(onBytes, most, more);
            if (more) {
                step.more = true;
                return step;
            }
            file_.reset();
        }
    }
    struct stat info { };
    if (!file_) {
        if (!Open(step))
            return step;
        if (!opened_)
            Forget();
        else if (HoldsWhatWasRead())
            step.continued = offset_ > 0;
        else
            restart(FollowRestart::kReplaced);
        opened_ = true;
        if (::fstat(file_->get(), &info) == 0) {
            seenSize_ = static_cast<std::uint64_t>(info.st_size);
            seenModified_ = ModifiedOf(info);
        }
    } else if (::fstat(file_->get(), &info) == 0) {
        // The same file: looked at again only when it changed, which a growing log does at
        // every write; the kept bytes are then read again.
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        if (size < offset_)
            restart(FollowRestart::kTruncated);
        else if ((size != seenSize_ || ModifiedOf(info) != seenModified_) && !HoldsWhatWasRead())
            restart(FollowRestart::kOverwritten);
        seenSize_ = size;
        seenModified_ = ModifiedOf(info);
    }
    step.bytes += Drain(onBytes, most - std::min<std::uint64_t>(step.bytes, most), more);
    step.more = more;
    return step;
}

LogFollower::LogFollower(
    model::Model& model, present::WindowPort& window, std::string path, int inputDescriptor)
    : model_(model)
    , window_(window)
    , tail_(std::move(path), inputDescriptor)
    , reader_(NewReader())
{
}

std::unique_ptr<LogReader> LogFollower::NewReader()
{
    auto reader = std::make_unique<LogReader>(model_, window_, true);
    reader->SwitchToCrLfAtFirstPair();
    reader->SetSourceName(tail_.path());
    reader->SetMaxLine(maxLine_, [this](const std::string& text) { notices_.push_back(text); });
    return reader;
}

void LogFollower::SetMaxLine(std::uint64_t maxLine)
{
    maxLine_ = maxLine;
    reader_->SetMaxLine(maxLine_, [this](const std::string& text) { notices_.push_back(text); });
}

TailStep LogFollower::Read(std::size_t most)
{
    TailStep step = tail_.Read([this](std::string_view bytes) { reader_->Feed(bytes); },
        [this](FollowRestart restart) {
            // A replaced file's bytes were all read (its partial line ends as a log's last
            // line); truncated or written over, the bytes of the partial line are gone.
            if (restart == FollowRestart::kReplaced)
                reader_->Finish();
            reader_ = NewReader();
        },
        most);
    step.notices = std::move(notices_);
    notices_.clear();
    return step;
}

void LogFollower::Finish()
{
    reader_->Finish();
    reader_ = NewReader();
}

LineFollower::LineFollower(std::string path, int inputDescriptor)
    : tail_(std::move(path), inputDescriptor)
{
}

TailStep LineFollower::Read(std::vector<std::string>& lines, std::size_t most)
{
    std::vector<std::string> notices;
    TailStep step = tail_.Read(
        [&](std::string_view bytes) {
            for (const char c : bytes) {
                if (c == '\n' && afterCr_) {
                    afterCr_ = false;
                    continue;
                }
                afterCr_ = c == '\r';
                if (c == '\r' || c == '\n') {
                    if (!skipping_)
                        lines.push_back(std::move(partial_));
                    partial_.clear();
                    skipping_ = false;
                    ++linesEnded_;
                    continue;
                }
                if (skipping_)
                    continue;
                if (partial_.size() >= maxLine_) {
                    // Too long to hold: dropped up to its end.
                    notices.push_back(tail_.path() + ": line " + std::to_string(linesEnded_ + 1)
                        + " is longer than " + std::to_string(maxLine_)
                        + " bytes and was skipped to its end");
                    std::string().swap(partial_);
                    skipping_ = true;
                    continue;
                }
                partial_.push_back(c);
            }
        },
        [this](FollowRestart) {
            partial_.clear();
            afterCr_ = false;
            skipping_ = false;
            linesEnded_ = 0;
        },
        most);
    step.notices = std::move(notices);
    return step;
}

std::string LineFollower::TakePartialLine()
{
    std::string line = std::move(partial_);
    partial_.clear();
    return line;
}

} // namespace quillmoor::ingest
