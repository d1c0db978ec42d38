// SPDX-License-Identifier: ISC
#pragma once

#include <array>
#include <streambuf>

namespace quillmoor::cli {

// The command-line tool's standard output: a buffer over a descriptor that remembers why its
// first write failed (a full disk, a closed pipe's reader gone, /dev/full), so that the program
// can say so and end with status 1 rather than report success over output cut short. After a
// failure every later write fails at once, which sets the stream's badbit.
class DescriptorOutput : public std::streambuf {
public:
    explicit DescriptorOutput(int fd);
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    // The errno of the first failed write, or 0.
    int error() const { return error_; }
    // Writes what is buffered and closes the descriptor: 0, or the errno of the first failure
    // of a write or of the close.
    int Close();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool Drain();
    bool Write(const char* data, std::size_t size);

    int fd_;
    int error_ = 0;
    std::array<char, 64 * 1024> buffer_ {};
};

} // namespace quillmoor::cli
