#pragma once

#include <cstddef>

namespace whisper {

// Zero-filled memory mapped straight from the system (not from the heap), so that parts of it can
// really be given back: pages count as resident only once touched, release() returns them at
// once, and the next touch brings them back zero-filled. Unless asked for small pages, the buffer
// starts on a huge-page boundary and asks for huge pages, which make first touches cheap (for
// memory filled all at once; memory that fills gradually wants small pages). Empty when the
// system refuses the mapping (data() is null then).
class PageBuffer
{
public:
    enum Pages
    {
        HugePages,
        SmallPages
    };

    PageBuffer() = default;
    explicit PageBuffer(size_t bytes, Pages pages = HugePages);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    void* data() const { return m_data; }
    size_t size() const { return m_size; }

    // Gives back the whole pages inside [offset, offset + bytes), clipped to the buffer; the parts
    // of pages at either end stay as they are. The system does not fill the range again by itself
    // (as it may gather scattered small pages into huge ones) until reuse().
    void release(size_t offset, size_t bytes);
    // Before the whole buffer is written again: huge pages everywhere once more (if asked for).
    void reuse();

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    bool m_huge = false;
};

} // namespace whisper
