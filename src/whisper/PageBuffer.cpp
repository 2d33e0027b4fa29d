#include "whisper/PageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace whisper {

PageBuffer::PageBuffer(size_t bytes)
{
    if (bytes == 0)
        return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    m_data = p;
    m_size = bytes;
}

PageBuffer::~PageBuffer()
{
    if (m_data)
        munmap(m_data, m_size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageBuffer::release(size_t offset, size_t bytes)
{
    if (!m_data || offset >= m_size)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t end = std::min(m_size, offset + std::min(bytes, m_size - offset));
    const size_t first = (offset + page - 1) / page * page;
    const size_t last = end == m_size ? m_size : end / page * page;
    if (last > first)
        madvise(static_cast<uint8_t*>(m_data) + first, last - first, MADV_DONTNEED);
}

} // namespace whisper
