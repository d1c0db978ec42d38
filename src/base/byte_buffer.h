// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace quillmoor::base {

// A growing run of bytes for texts that may reach hundreds of megabytes (one line of a log
// whose line ends are not what they seem). A plain string copies its whole content at every
// doubling into fresh pages, each of which costs a fault; here a large buffer is mapped
// directly, asks for huge pages and grows in place (mremap moves pages, not bytes), so a line
// of any length costs about one pass over its bytes and memory of about its own size.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void append(std::string_view bytes);
    // Empties the buffer; a large one is given back, a small one kept for the next text.
    void clear();
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    char* data() { return data_; }

private:
    void Grow(std::size_t needed);
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// Asks for huge pages for the whole 2 MB pages inside [data, data + size): a fresh text of
// hundreds of megabytes then costs one page fault per 2 MB instead of one per 4 kB.
void AdviseHugePages(char* data, std::size_t size);

struct FreeBlock {
    void operator()(char* block) const noexcept;
};
using HugePageBlock = std::unique_ptr<char[], FreeBlock>;

// A block of `size` bytes. One of 2 MB or more starts on a huge page and asks for huge pages:
// unlike a large block from the heap, whose start and end fall inside 2 MB pages that then
// fault 4 kB at a time, all of it fills a page per fault. Throws std::bad_alloc.
HugePageBlock AllocateBlock(std::size_t size);

} // namespace quillmoor::base
