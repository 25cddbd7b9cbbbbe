/*
 * Turns the segment hashes of two frames into small ids and compares rows of ids in 16-byte
 * vectors. The constructor picks the id width from the height and build() fills the columns once;
 * after that disagreements() and tally() only read them, with std::visit choosing the code for
 * that width. Ids are handed out per segment column, over both frames together, so they may be
 * compared only within the same column. Row arguments are not checked against the height.
 */
#include "longshot/SegmentComparison.h"

#include <cstring>

namespace vistrel::stitch {

namespace {

constexpr int K = StitchFrame::K;

// Numbers the distinct 64-bit values it is shown, in order of first appearance. Reset in
// constant time: a slot belongs to the current round only when its stamp says so.
template <typename Id> class Numbering {
public:
    explicit Numbering(size_t values)
    {
        // A power of two, so that the mask can wrap slots, and at least twice the number of
        // values, so that probing always reaches a free slot.
        size_t capacity = 16;
        while (capacity < values * 2)
            capacity *= 2;
        m_keys.resize(capacity);
        m_ids.resize(capacity);
        m_stamps.assign(capacity, 0);
        m_mask = capacity - 1;
    }

    void reset()
    {
        // Makes every older stamp stale. It has to run before the first idOf(): stamps and round
        // both begin at 0, and all slots would look taken.
        ++m_round;
        m_next = 0;
    }

    Id idOf(quint64 key)
    {
        size_t slot = size_t((key ^ (key >> 29)) * 0xbf58476d1ce4e5b9ull >> 32) & m_mask;
        while (m_stamps[slot] == m_round) {
            if (m_keys[slot] == key)
                return m_ids[slot];
            // Another key of this round holds the slot, so the next one is tried, wrapping at the
            // end.
            slot = (slot + 1) & m_mask;
        }
        m_stamps[slot] = m_round;
        m_keys[slot] = key;
        m_ids[slot] = m_next;
        return m_next++;
    }

private:
    std::vector<quint64> m_keys;
    std::vector<Id> m_ids;
    std::vector<quint32> m_stamps;
    size_t m_mask = 0;
    quint32 m_round = 0;
    Id m_next = 0;
};

// A row's K entries as vectors of 16 bytes.
template <typename Id> struct Lanes {
    typedef Id Vec __attribute__((vector_size(16)));
    static constexpr int PerVec = int(16 / sizeof(Id));
    // K has to be a multiple of PerVec, or the last segments of a row would not be compared.
    static constexpr int PerRow = K / PerVec;

    static Vec load(const Id *p)
    {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static int sum(Vec v)
    {
        int total = 0;
        for (int i = 0; i < PerVec; ++i)
            total += int(v[i]);
        return total;
    }
};

} // namespace

template <typename Id>
SegmentComparison::Columns<Id> SegmentComparison::build(const StitchFrame &a, const StitchFrame &b)
{
    // The height of a sizes the arrays of both frames, so b must have at least as many entries.
    const size_t cells = size_t(a.height) * K;
    Columns<Id> c;
    const StitchFrame *frames[2] = {&a, &b};
    for (int f = 0; f < 2; ++f) {
        c.color[f].resize(cells);
        c.edge[f].resize(cells);
        c.info[f].resize(cells);
        // All ones rather than 1, so that it works as a bit mask and counts as minus one in
        // tally().
        for (size_t i = 0; i < cells; ++i)
            c.info[f][i] = frames[f]->segInfo[i] ? Id(~Id(0)) : Id(0);
    }
    Numbering<Id> numbering(size_t(a.height) * 2);
    const auto number = [&](std::vector<quint64> StitchFrame::*hashes, std::vector<Id>(&ids)[2]) {
        for (int j = 0; j < K; ++j) {
            numbering.reset();
            // Both frames share one round: if a column holds hashes 7, 9 in a and 9, 5 in b, the
            // ids are 0, 1 and 1, 2, and the shared 9 keeps its id.
            for (int f = 0; f < 2; ++f) {
                const std::vector<quint64> &from = frames[f]->*hashes;
                for (size_t i = size_t(j); i < cells; i += K)
                    ids[f][i] = numbering.idOf(from[i]);
            }
        }
    };
    number(&StitchFrame::segColor, c.color);
    number(&StitchFrame::segEdge, c.edge);
    return c;
}

SegmentComparison::SegmentComparison(const StitchFrame &a, const StitchFrame &b)
{
    // Each column numbers at most 2 x height distinct values.
    if (size_t(a.height) * 2 <= 0xffff)
        m_columns = build<quint16>(a, b);
    else
        m_columns = build<quint32>(a, b);
}

template <typename Id> int SegmentComparison::disagreements(const Columns<Id> &c, int ya, int yb)
{
    using L = Lanes<Id>;
    const size_t ra = size_t(ya) * K, rb = size_t(yb) * K;
    typename L::Vec agreeing = {};
    for (int v = 0; v < L::PerRow; ++v) {
        const size_t oa = ra + size_t(v * L::PerVec), ob = rb + size_t(v * L::PerVec);
        const auto agree = (L::load(&c.color[0][oa]) == L::load(&c.color[1][ob])) |
                           (L::load(&c.edge[0][oa]) == L::load(&c.edge[1][ob]));
        // All ones is minus one in the lane's arithmetic, so subtracting it adds one and a zero
        // lane adds nothing.
        agreeing -= typename L::Vec(agree); // all ones: one more
    }
    return K - L::sum(agreeing);
}

template <typename Id>
SegmentComparison::Tally SegmentComparison::tally(const Columns<Id> &c, int top, int s, int m)
{
    using L = Lanes<Id>;
    using Vec = typename L::Vec;
    // Per lane counters: a lane counts at most one per row, and 16-bit lanes are only
    // used for frames of at most 32767 rows.
    Vec counted = {}, matched = {};
    for (int k = 0; k < m; ++k) {
        const size_t ra = size_t(top + k) * K, rb = size_t(top + s + k) * K;
        for (int v = 0; v < L::PerRow; ++v) {
            const size_t oa = ra + size_t(v * L::PerVec), ob = rb + size_t(v * L::PerVec);
            // One segment with contrast is enough to count the pair; two flat ones are left out of
            // both totals, even if they agree.
            const Vec considered = L::load(&c.info[0][oa]) | L::load(&c.info[1][ob]);
            const Vec agree = Vec((L::load(&c.color[0][oa]) == L::load(&c.color[1][ob])) |
                                  (L::load(&c.edge[0][oa]) == L::load(&c.edge[1][ob])));
            counted -= considered;
            // Masked by the same lanes as counted, so matched can never exceed it.
            matched -= considered & agree;
        }
    }
    return Tally{L::sum(counted), L::sum(matched)};
}

int SegmentComparison::disagreements(int ya, int yb) const
{
    return std::visit([&](const auto &c) { return disagreements(c, ya, yb); }, m_columns);
}

SegmentComparison::Tally SegmentComparison::tally(int top, int s, int m) const
{
    return std::visit([&](const auto &c) { return tally(c, top, s, m); }, m_columns);
}

} // namespace vistrel::stitch
