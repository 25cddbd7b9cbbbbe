#pragma once

#include <QImage>

#include <cstddef>

namespace vistrel::stitch {

// Large pixel buffers mapped straight from the system: they go back to the system the
// moment they are released (the heap may keep freed memory for later), and they are
// marked for huge pages where the system offers them, which makes their first use several
// times cheaper (a tall capture touches hundreds of megabytes once).
class MappedBuffer {
public:
    // Throws std::bad_alloc when the system has no memory left.
    static MappedBuffer allocate(size_t bytes);

    MappedBuffer() = default;
    ~MappedBuffer();
    MappedBuffer(MappedBuffer &&other) noexcept;
    MappedBuffer &operator=(MappedBuffer &&other) noexcept;
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    uchar *data() const { return m_data; }
    size_t size() const { return m_size; }
    void reset();

private:
    uchar *m_data = nullptr;
    size_t m_size = 0;
};

// A Format_RGB32 image of the given size whose pixels live in a mapped buffer; null when
// the size is not positive or memory ran out.
QImage mappedImage(int width, int height);

} // namespace vistrel::stitch
