/*
 * Maps anonymous zero-filled memory for PageBuffer. When huge pages are asked for, it maps one
 * extra huge page so the kept range can start on a 2 MiB boundary, then unmaps the excess on both
 * sides. release() hands back whole pages inside a range with MADV_DONTNEED and, on huge buffers,
 * keeps the system from regathering them until reuse() asks for huge pages over the whole buffer
 * again. Moves hand the mapping over and leave the source empty, so only one object ever unmaps
 * it.
 */
#include "whisper/PageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace whisper {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

PageBuffer::PageBuffer(size_t bytes, Pages pages)
{
    // Zero bytes leaves the buffer empty; the upper bound keeps bytes + kHugePage from wrapping.
    if (bytes == 0 || bytes > SIZE_MAX - kHugePage)
        return;
    // Huge pages only where the buffer starts on their boundary: where first touching memory is
    // costly (in virtual machines above all), faulting in 4 KiB at a time costs more than the
    // work done in the memory.
    const bool huge = pages == HugePages;
    const size_t mapped = huge ? bytes + kHugePage : bytes;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<uintptr_t>(p);
    // Rounds up to the next 2 MiB boundary: a start of 0x7f0000101000 becomes 0x7f0000200000.
    const uintptr_t aligned = huge ? (start + kHugePage - 1) / kHugePage * kHugePage : start;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The kept range is bytes rounded up to whole pages; everything of the mapping outside
    // [aligned, aligned + length) is unmapped below.
    const size_t length = (bytes + page - 1) / page * page;
    if (aligned > start)
        munmap(p, aligned - start);
    if (start + mapped > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), start + mapped - (aligned + length));
    m_data = reinterpret_cast<void*>(aligned);
    m_size = bytes;
    m_huge = huge;
    if (huge)
        madvise(m_data, length, MADV_HUGEPAGE);
}

PageBuffer::~PageBuffer()
{
    if (m_data)
        munmap(m_data, m_size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_huge(std::exchange(other.m_huge, false))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_huge = std::exchange(other.m_huge, false);
    }
    return *this;
}

void PageBuffer::release(size_t offset, size_t bytes)
{
    if (!m_data || offset >= m_size)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t end = offset + std::min(bytes, m_size - offset);
    const size_t first = (offset + page - 1) / page * page;
    // At the buffer's end the partial last page is taken too. With 4 KiB pages, offset 100, 10000
    // bytes and size 20000: end 10100, first 4096, last 8192, so one page is released.
    const size_t last = end == m_size ? m_size : end / page * page;
    if (last <= first)
        return;
    uint8_t* const begin = static_cast<uint8_t*>(m_data) + first;
    madvise(begin, last - first, MADV_DONTNEED);
    if (m_huge)
        madvise(begin, last - first, MADV_NOHUGEPAGE);
}

void PageBuffer::reuse()
{
    if (m_data && m_huge)
        madvise(m_data, m_size, MADV_HUGEPAGE);
}

} // namespace whisper
