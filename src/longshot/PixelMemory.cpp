/*
 * Wraps anonymous memory mappings in a move-only owner and builds images on top of them. A mapping
 * has one owner at a time: moving empties the source, and the destructor unmaps through reset().
 * For an image, the owner itself lives on the heap and is deleted by the image's cleanup function.
 */
#include "longshot/PixelMemory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace vistrel::stitch {

namespace {
constexpr size_t HugePage = size_t(2) << 20;
} // namespace

MappedBuffer MappedBuffer::allocate(size_t bytes)
{
    MappedBuffer buffer;
    // mmap rejects a length of zero, so an empty request gives an empty buffer instead of
    // bad_alloc.
    if (bytes == 0)
        return buffer;
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    if (bytes >= HugePage)
        madvise(data, bytes, MADV_HUGEPAGE); // a hint; without huge pages nothing changes
    buffer.m_data = static_cast<uchar *>(data);
    buffer.m_size = bytes;
    return buffer;
}

MappedBuffer::~MappedBuffer()
{
    reset();
}

MappedBuffer::MappedBuffer(MappedBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

MappedBuffer &MappedBuffer::operator=(MappedBuffer &&other) noexcept
{
    if (this != &other) {
        // The old mapping must go before its address is overwritten.
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MappedBuffer::reset()
{
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

QImage mappedImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    auto *buffer = new (std::nothrow) MappedBuffer;
    if (!buffer)
        return {};
    try {
        *buffer = MappedBuffer::allocate(size_t(bytesPerLine) * size_t(height));
    } catch (const std::bad_alloc &) {
        delete buffer;
        return {};
    }
    // QImage does not copy the pixels; the buffer lives until the last image sharing them is gone.
    QImage image(
        buffer->data(), width, height, bytesPerLine, QImage::Format_RGB32,
        [](void *info) { delete static_cast<MappedBuffer *>(info); }, buffer);
    // A null image never took the buffer over, so its cleanup will not run.
    if (image.isNull())
        delete buffer;
    return image;
}

} // namespace vistrel::stitch
