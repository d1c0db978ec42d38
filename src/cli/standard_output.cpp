// SPDX-License-Identifier: ISC
#include "cli/standard_output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillmoor::cli {

// Buffers output in a 64 KiB array and hands it to the descriptor with write, remembering the
// errno of the first failure. overflow, xsputn and sync all empty the buffer through Drain. Drain
// resets the put area before calling Write, so a failed write drops what was buffered rather than
// keeping it for a retry. Once error_ is set, Write and xsputn refuse at once. Close drains one
// last time and folds an error from close into the same first-error value.
DescriptorOutput::DescriptorOutput(int fd)
    : fd_(fd)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool DescriptorOutput::Write(const char* data, std::size_t size)
{
    if (error_)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            // A write interrupted by a signal is retried, and a partial write advances data and
            // loops until every byte is out.
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool DescriptorOutput::Drain()
{
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return Write(buffer_.data(), size);
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    // A call with eof only asks for the buffer to be drained; not_eof tells the stream that this
    // succeeded.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorOutput::xsputn(const char* data, std::streamsize size)
{
    if (error_)
        return 0;
    const std::size_t length = static_cast<std::size_t>(size);
    if (length <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), data, length);
        pbump(static_cast<int>(length));
        return size;
    }
    // Too much for what is left of the buffer: what is buffered goes first, then this.
    if (!Drain() || !Write(data, length))
        return 0;
    return size;
}

int DescriptorOutput::sync()
{
    return Drain() ? 0 : -1;
}

int DescriptorOutput::Close()
{
    Drain();
    if (fd_ >= 0) {
        // A close can report what the writes did not (a network file system's full disk).
        if (::close(fd_) != 0 && !error_ && errno != EINTR)
            error_ = errno;
        fd_ = -1;
    }
    return error_;
}

} // namespace quillmoor::cli
