#pragma once

#include "longshot/PixelMemory.h"

#include <QtGlobal>

#include <functional>
#include <vector>

namespace vistrel {

// The rows that a scrolling capture appends, kept in fixed-size blocks of a few megabytes.
// A long capture reaches hundreds of megabytes, so the store never reallocates what it
// holds (a growing array would briefly need twice the memory), and drain() hands the rows
// out block by block while giving each block back to the system, so that assembling the
// final image needs little more than one copy of it.
class RowStore {
public:
    explicit RowStore(qsizetype rowBytes = 0);
    RowStore(RowStore &&other) noexcept;
    RowStore &operator=(RowStore &&other) noexcept;

    qsizetype rowBytes() const { return m_rowBytes; }
    int rows() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }

    // Appends count rows of rowBytes() bytes each; row i starts at data + i * stride.
    // Throws std::bad_alloc when the system has no memory left.
    void append(const uchar *data, qsizetype stride, int count);

    // Calls visit(rowData, count) for the contiguous runs that make up rows from to to - 1,
    // in order. Rows within one run are rowBytes() apart.
    void forEachRun(int from, int to, const std::function<void(const uchar *, int)> &visit) const;

    // Copies rows from to to - 1 into dst, one row every dstStride bytes.
    void copyRows(int from, int to, uchar *dst, qsizetype dstStride) const;

    // Hands every row out in order, as forEachRun does, releasing each block as soon as it
    // was visited. The store is empty afterwards.
    void drain(const std::function<void(const uchar *, int)> &visit);

    void clear();

private:
    qsizetype m_rowBytes = 0;
    int m_rowsPerBlock = 1;
    int m_rows = 0;
    std::vector<stitch::MappedBuffer> m_blocks;
};

} // namespace vistrel
