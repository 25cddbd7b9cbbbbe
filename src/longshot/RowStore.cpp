#include "longshot/RowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vistrel {

namespace {
// Big enough that a block holds hundreds of rows of a wide capture, small enough that
// releasing blocks one by one keeps the peak close to one copy of the image.
constexpr qsizetype BlockBytes = qsizetype(4) << 20;
} // namespace

RowStore::RowStore(qsizetype rowBytes)
    : m_rowBytes(std::max<qsizetype>(rowBytes, 0)),
      m_rowsPerBlock(m_rowBytes > 0 ? int(std::max<qsizetype>(BlockBytes / m_rowBytes, 1)) : 1)
{
}

RowStore::~RowStore()
{
    clear();
}

RowStore::RowStore(RowStore &&other) noexcept
    : m_rowBytes(other.m_rowBytes), m_rowsPerBlock(other.m_rowsPerBlock), m_rows(other.m_rows),
      m_blocks(std::move(other.m_blocks))
{
    other.m_rows = 0;
    other.m_blocks.clear();
}

RowStore &RowStore::operator=(RowStore &&other) noexcept
{
    if (this != &other) {
        clear();
        m_rowBytes = other.m_rowBytes;
        m_rowsPerBlock = other.m_rowsPerBlock;
        m_rows = other.m_rows;
        m_blocks = std::move(other.m_blocks);
        other.m_rows = 0;
        other.m_blocks.clear();
    }
    return *this;
}

// Blocks are mapped directly rather than taken from the heap: the heap may keep freed
// blocks for reuse instead of returning them, and then draining would not lower the
// process's footprint while the final image is being filled.
RowStore::Block RowStore::allocate(qsizetype bytes)
{
    void *data =
        mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return Block{static_cast<uchar *>(data), bytes};
}

void RowStore::release(Block &block)
{
    if (block.data)
        munmap(block.data, size_t(block.bytes));
    block = Block{};
}

void RowStore::append(const uchar *data, qsizetype stride, int count)
{
    if (m_rowBytes <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        const int inBlock = m_rows % m_rowsPerBlock;
        if (inBlock == 0)
            m_blocks.push_back(allocate(m_rowBytes * m_rowsPerBlock));
        std::memcpy(m_blocks.back().data + inBlock * m_rowBytes, data + i * stride,
                    size_t(m_rowBytes));
        ++m_rows;
    }
}

void RowStore::forEachRun(int from, int to,
                          const std::function<void(const uchar *, int)> &visit) const
{
    from = std::max(from, 0);
    to = std::min(to, m_rows);
    while (from < to) {
        const int block = from / m_rowsPerBlock;
        const int inBlock = from % m_rowsPerBlock;
        const int count = std::min(m_rowsPerBlock - inBlock, to - from);
        visit(m_blocks[size_t(block)].data + inBlock * m_rowBytes, count);
        from += count;
    }
}

void RowStore::copyRows(int from, int to, uchar *dst, qsizetype dstStride) const
{
    forEachRun(from, to, [&](const uchar *rows, int count) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(dst, rows + i * m_rowBytes, size_t(m_rowBytes));
            dst += dstStride;
        }
    });
}

void RowStore::drain(const std::function<void(const uchar *, int)> &visit)
{
    int left = m_rows;
    for (Block &block : m_blocks) {
        const int count = std::min(left, m_rowsPerBlock);
        visit(block.data, count);
        left -= count;
        release(block);
    }
    m_blocks.clear();
    m_rows = 0;
}

void RowStore::clear()
{
    for (Block &block : m_blocks)
        release(block);
    m_blocks.clear();
    m_rows = 0;
}

} // namespace vistrel
