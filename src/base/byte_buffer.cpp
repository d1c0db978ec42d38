// SPDX-License-Identifier: ISC
#include "base/byte_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace quillmoor::base {
namespace {

// Below this a buffer lives on the heap; above it, in pages of its own.
constexpr std::size_t kMapFrom = std::size_t {4} << 20;
// Huge page size: mapped capacities are rounded up to it, and large blocks are aligned to it.
constexpr std::size_t kHugePage = std::size_t {2} << 20;

std::size_t RoundUp(std::size_t size, std::size_t unit)
{
    // Rounds up to a multiple of `unit`, e.g. 5 MB with a 2 MB unit gives (5 + 1) / 2 * 2 = 6 MB;
    // size + unit - 1 must not wrap.
    return (size + unit - 1) / unit * unit;
}

} // namespace

ByteBuffer::~ByteBuffer()
{
    Release();
}

void ByteBuffer::Release()
{
    // The memory is given back the way it was obtained; the fields are then reset so the buffer
    // can be used again.
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = false;
}

void ByteBuffer::clear()
{
    // Only mapped memory is dropped; a heap buffer keeps its capacity.
    if (mapped_)
        Release();
    size_ = 0;
}

void ByteBuffer::append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // Written as a subtraction because size_ never exceeds capacity_, so size_ + bytes.size() is
    // never computed when it is not needed.
    if (bytes.size() > capacity_ - size_)
        Grow(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void ByteBuffer::Grow(std::size_t needed)
{
    // The sum can only come out smaller than size_ when it wrapped around.
    if (needed < size_) // overflow
        throw std::bad_alloc();
    // Grows by at least half, with 256 as the least. Capacity 1000 needing 1100 gives max(1100,
    // 1500, 256) = 1500.
    std::size_t capacity = std::max({needed, capacity_ + capacity_ / 2, std::size_t {256}});
    if (capacity < kMapFrom) {
        char* grown = static_cast<char*>(std::realloc(data_, capacity));
        if (!grown)
            throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
        return;
    }
    capacity = RoundUp(capacity, kHugePage);
    void* grown = MAP_FAILED;
    if (mapped_) {
        // mremap moves pages instead of copying bytes.
        grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    } else {
        grown
            = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown != MAP_FAILED) {
            if (size_ > 0) // an empty buffer may have no memory at all yet
                std::memcpy(grown, data_, size_);
            // The heap block is freed only after a successful map and copy; on failure the old
            // memory and fields stay as they were.
            std::free(data_);
        }
    }
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(grown, capacity, MADV_HUGEPAGE);
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    mapped_ = true;
}

void AdviseHugePages(char* data, std::size_t size)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Start rounded up and end rounded down, so only whole huge pages are advised. Begin at 1 MB
    // with size 6 MB gives first 2 MB and end 6 MB: 4 MB advised.
    const std::uintptr_t first = RoundUp(begin, kHugePage);
    const std::uintptr_t end = (begin + size) / kHugePage * kHugePage;
    if (first < end)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void FreeBlock::operator()(char* block) const noexcept
{
    // free suits blocks from both malloc and aligned_alloc.
    std::free(block);
}

HugePageBlock AllocateBlock(std::size_t size)
{
    // malloc(0) may return null, which would be taken as failure.
    size = std::max<std::size_t>(size, 1);
    if (size < kHugePage) {
        auto* block = static_cast<char*>(std::malloc(size));
        if (!block)
            throw std::bad_alloc();
        return HugePageBlock(block);
    }
    const std::size_t rounded = RoundUp(size, kHugePage);
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding gives.
    auto* block = static_cast<char*>(std::aligned_alloc(kHugePage, rounded));
    if (!block)
        throw std::bad_alloc();
    AdviseHugePages(block, rounded);
    return HugePageBlock(block);
}

} // namespace quillmoor::base
