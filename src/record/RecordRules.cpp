/*
 * Works out the recorder's figures and texts: encoder settings, file names, the stop panel's
 * place, times and sizes, and GIF sampling. The functions keep no state between calls, so their
 * order does not matter. Only uniquePath looks at the disk; the file name and the info line also
 * depend on the interface language.
 */
#include "record/RecordRules.h"

#include "core/Localization.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vistrel::record {

namespace {

int evenSide(double value)
{
    // Cut down, never rounded up, so a scaled side cannot pass its limit: 1081.9 becomes 1080.
    const auto whole = static_cast<std::int64_t>(value);
    if (whole < 2)
        return 2;
    return int(whole - whole % 2);
}

} // namespace

QSize outputSize(double w, double h)
{
    if (w <= 0 || h <= 0)
        return {2, 2};
    // The tightest limit sets one scale for both sides: 5120 × 1440 gives 0.8, so 4096 × 1152. The
    // 1.0 prevents enlarging.
    const double s = std::min({1.0, 4096.0 / w, 4096.0 / h, 9437184.0 / (w * h)});
    return {evenSide(w * s), evenSide(h * s)};
}

std::int64_t videoBitRate(QSize size)
{
    return std::max<std::int64_t>(std::int64_t(size.width()) * size.height() * 3, 2000000);
}

int aacChannels(int sourceChannels)
{
    return sourceChannels <= 0 ? 1 : std::min(sourceChannels, 2);
}

int aacBitRate(int channels)
{
    return channels == 1 ? 96000 : 160000;
}

QString recordingFileName(const QDateTime &time)
{
    // The product's name, the interface language's word for a screen recording, the time.
    return QStringLiteral("Vistrel ") + L(QStringLiteral("录屏")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".mp4");
}

QString uniquePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    const QFileInfo info(name);
    // Cuts at the last dot only, so the dots inside a time such as 03.04.05 survive.
    const QString base = info.completeBaseName();
    const QString ext = info.suffix();
    for (int i = 2; QFileInfo::exists(candidate); ++i)
        candidate = dir.filePath(base + QStringLiteral(" (%1).").arg(i) + ext);
    return candidate;
}

QPoint panelPosition(const QRect &g, const QRect &vf, QSize panel)
{
    // Edges as the exclusive bottom/right of Qt's rectangles.
    const int gBottom = g.y() + g.height();
    const int vfBottom = vf.y() + vf.height();
    int x = g.x() + g.width() / 2 - panel.width() / 2;
    int y = gBottom + 10;
    // A region filling a 1920 × 1080 screen at 0,0 fails below (1090) and above (-46), and ends
    // inside at 1030.
    if (y + panel.height() > vfBottom - 4)
        y = g.y() - 10 - panel.height();
    if (y < vf.y() + 4)
        y = gBottom - 14 - panel.height();
    x = std::max(x, vf.x() + 6);
    // Clamped last, so the right margin wins where the panel does not fit between both.
    x = std::min(x, vf.x() + vf.width() - panel.width() - 6);
    return {x, y};
}

QString elapsedText(std::int64_t s)
{
    if (s < 0)
        s = 0;
    if (s < 3600)
        return QString::asprintf("%02d:%02d", int(s / 60), int(s % 60));
    return QString::asprintf("%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

QString infoText(double seconds, std::int64_t bytes)
{
    const std::int64_t whole =
        std::isfinite(seconds) && seconds > 0 ? std::int64_t(std::round(seconds)) : 0;
    // Below a megabyte the size is told in whole kilobytes: "0.0 MB" says nothing.
    if (bytes < 999500) {
        // 999,499 bytes still round to 999 KB; from 999,500 on it would read 1000 KB, hence the
        // limit.
        const QString duration = QString::asprintf("%d:%02d", int(whole / 60), int(whole % 60));
        return LF(QStringLiteral("时长 %@，%@ KB"),
                  {duration, QString::number(std::max<std::int64_t>(0, (bytes + 500) / 1000))});
    }
    // A translation must keep two integers and one double in this order, because asprintf takes
    // them unchecked.
    const QByteArray format = L(QStringLiteral("时长 %d:%02d，%.1f MB")).toUtf8();
    return QString::asprintf(format.constData(), int(whole / 60), int(whole % 60),
                             double(bytes) / 1e6);
}

int gifFrameRate(double seconds)
{
    return seconds <= 30 ? 10 : 6;
}

int gifFrameCount(double seconds)
{
    // Written as a negation so that NaN also gives 0.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    // The rate drops past 30 s: 30 s gives 300 frames, 31 s only 186.
    const auto n = static_cast<std::int64_t>(seconds * gifFrameRate(seconds));
    return n < 2 ? 1 : int(n);
}

int gifDelayCentis(int index, int fps)
{
    // Rounds each frame's start, not its delay, so errors cannot add up: at 6 fps the starts 0,
    // 17, 33, 50 give 17, 16, 17.
    const auto at = [fps](int i) { return int(std::lround(i * 100.0 / fps)); };
    return at(index + 1) - at(index);
}

QSize fitWithin(QSize size, int box)
{
    if (size.width() <= box && size.height() <= box)
        return size;
    const double s = std::min(double(box) / size.width(), double(box) / size.height());
    // A thin side can round to 0: 3000 × 2 in a box of 100 becomes 100 × 1.
    return {std::max(1, int(std::lround(size.width() * s))),
            std::max(1, int(std::lround(size.height() * s)))};
}

} // namespace vistrel::record
