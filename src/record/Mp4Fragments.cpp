#include "record/Mp4Fragments.h"

#include <QFile>

namespace vistrel::record {

namespace {

std::uint32_t bigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

bool isBoxType(const unsigned char *p)
{
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    }
    return true;
}

} // namespace

std::int64_t wholeFragmentsLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const std::int64_t size = file.size();
    std::int64_t at = 0;
    std::int64_t kept = 0;
    bool header = false; // 'ftyp' and 'moov' are complete
    bool moof = false;   // a complete 'moof' waits for its 'mdat'
    bool ftyp = false;
    for (;;) {
        unsigned char head[16];
        if (size - at < 8 || !file.seek(at) || file.read(reinterpret_cast<char *>(head), 8) != 8)
            break;
        std::int64_t length = bigEndian32(head);
        std::int64_t headLength = 8;
        if (length == 1) {
            if (size - at < 16 || file.read(reinterpret_cast<char *>(head + 8), 8) != 8)
                break;
            length =
                std::int64_t(std::uint64_t(bigEndian32(head + 8)) << 32 | bigEndian32(head + 12));
            headLength = 16;
        }
        // A length of 0 ("to the end of the file") is what a writer leaves in a box it never
        // finished; anything that does not fit in the file was cut off.
        if (!isBoxType(head + 4) || length < headLength || length > size - at)
            break;
        const QByteArray type(reinterpret_cast<const char *>(head + 4), 4);
        at += length;
        if (type == "ftyp") {
            ftyp = true;
        } else if (type == "moov") {
            header = ftyp;
        } else if (type == "moof") {
            moof = header;
        } else if (type == "mdat") {
            if (moof)
                kept = at;
            moof = false;
        } else if (moof) {
            // Nothing else belongs between a fragment's two halves.
            break;
        }
    }
    return kept;
}

bool keepWholeFragments(const QString &path, QString *error)
{
    const std::int64_t length = wholeFragmentsLength(path);
    if (length <= 0) {
        if (error)
            *error = QStringLiteral("no whole fragment in %1").arg(path);
        return false;
    }
    QFile file(path);
    if (file.size() == length)
        return true;
    if (!file.resize(length)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace vistrel::record
