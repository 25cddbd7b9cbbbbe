/*
 * Stores equally long rows in separately mapped blocks. append() fills the last block and maps
 * another when it is full, so every block but the last is full and a row's block and offset follow
 * from its index by division. The readers pass out pointers into the blocks, and drain() unmaps
 * them on the way.
 */
#include "longshot/RowStore.h"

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

RowStore::RowStore(RowStore &&other) noexcept
    : m_rowBytes(other.m_rowBytes), m_rowsPerBlock(other.m_rowsPerBlock),
      m_rows(std::exchange(other.m_rows, 0)), m_blocks(std::move(other.m_blocks))
{
    other.m_blocks.clear();
}

RowStore &RowStore::operator=(RowStore &&other) noexcept
{
    if (this != &other) {
        m_rowBytes = other.m_rowBytes;
        m_rowsPerBlock = other.m_rowsPerBlock;
        m_rows = std::exchange(other.m_rows, 0);
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
    }
    return *this;
}

void RowStore::append(const uchar *data, qsizetype stride, int count)
{
    if (m_rowBytes <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        const int inBlock = m_rows % m_rowsPerBlock;
        if (inBlock == 0)
            m_blocks.push_back(
                stitch::MappedBuffer::allocate(size_t(m_rowBytes) * size_t(m_rowsPerBlock)));
        std::memcpy(m_blocks.back().data() + inBlock * m_rowBytes, data + i * stride,
                    size_t(m_rowBytes));
        // Counted only once copied: if a later allocation throws, the rows before it remain valid.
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
        // A run ends at the block's end or at the last row wanted. With 546 rows per block, rows
        // 500 to 1199 come as runs of 46, 546 and 108.
        const int count = std::min(m_rowsPerBlock - inBlock, to - from);
        visit(m_blocks[size_t(block)].data() + inBlock * m_rowBytes, count);
        from += count;
    }
}

void RowStore::copyRows(int from, int to, uchar *dst, qsizetype dstStride) const
{
    // Since the range is clamped, dst receives the first row actually held, even if from was
    // negative.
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
    for (stitch::MappedBuffer &block : m_blocks) {
        const int count = std::min(left, m_rowsPerBlock);
        visit(block.data(), count);
        left -= count;
        // The pointer given to visit is dead from here on. The visitor must not append to this
        // store, as that could move the blocks being walked.
        block.reset();
    }
    m_blocks.clear();
    m_rows = 0;
}

void RowStore::clear()
{
    m_blocks.clear();
    m_rows = 0;
}

} // namespace vistrel
