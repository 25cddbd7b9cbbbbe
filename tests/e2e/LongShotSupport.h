#pragma once

// The scrolling capture as a user runs it, end to end: our test program's scrollable page
// beside the real program, and a fixture that starts a capture over it and reads its log.
#include "e2e/E2eSupport.h"

#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

namespace vistrel::e2e {

constexpr int kHeader = 40;
constexpr int kFooter = 30;
constexpr int kPixelsPerClick = 69; // three lines of 23 pixels

// Our test program: a fixed header, a tall page in a scroll area (noise, unless another kind
// is asked for), a fixed footer. It writes what a complete capture must give.
class ScrollPage {
public:
    enum class Kind {
        Noise,
        Sideways,  // no header or footer; the page, pageHeight wide and `width` high, scrolls
                   // to the right in a window `viewport` wide
        Listing,   // numbered lines whose words repeat every 16 lines
        Repeating, // the listing without numbers: one block of 16 lines again and again
        Animated,  // the noise page with a spinner and a blinking caret near its end
        Panel,     // short sparse numbered lines beside a side panel that stands still, no
                   // header or footer; the window is `width` wide and `viewport` high, and
                   // whole() is the lines' page alone, kSidePanel narrower
        Table,     // noise, a table of rows alike to the pixel, noise
    };
    static constexpr int kSidePanel = 160;
    // With exposeDelayMs, the page repaints what a window above it uncovered only that
    // long after (a busy program).
    ScrollPage(QPoint at, int width, int viewport, int pageHeight, Kind kind = Kind::Noise,
               int exposeDelayMs = 0)
        : viewport_(viewport), pageHeight_(pageHeight)
    {
        if (exposeDelayMs > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VISTREL_PAGE_EXPOSE_DELAY_MS"),
                       QString::number(exposeDelayMs));
            process_.setProcessEnvironment(env);
        }
        expectedPath_ = dir_.filePath(QStringLiteral("whole.png"));
        QStringList args{
            expectedPath_,          QString::number(at.x()),   QString::number(at.y()),
            QString::number(width), QString::number(viewport), QString::number(pageHeight)};
        if (kind == Kind::Sideways)
            args << QStringLiteral("sideways");
        else if (kind == Kind::Listing)
            args << QStringLiteral("listing");
        else if (kind == Kind::Repeating)
            args << QStringLiteral("repeating");
        else if (kind == Kind::Animated)
            args << QStringLiteral("animated");
        else if (kind == Kind::Panel)
            args << QStringLiteral("panel");
        else if (kind == Kind::Table)
            args << QStringLiteral("table");
        process_.start(qEnvironmentVariable("VISTREL_SCROLL_PAGE"), args);
    }
    ~ScrollPage()
    {
        process_.kill();
        process_.waitForFinished();
    }

    // Waits until the window is on screen; its content rectangle in root coordinates.
    std::optional<QRect> waitShown()
    {
        test::waitUntil(
            [&] {
                output_ += process_.readAllStandardOutput();
                return output_.contains('\n');
            },
            20000);
        std::optional<QRect> client;
        for (const QByteArray &line : output_.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 5 && f[0] == "client")
                client = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        }
        return client;
    }

    // The mouse presses that reached the page, in root coordinates.
    QList<QPoint> presses()
    {
        output_ += process_.readAllStandardOutput();
        QList<QPoint> list;
        for (const QByteArray &line : output_.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0] == "press")
                list.append(QPoint(f[1].toInt(), f[2].toInt()));
        }
        return list;
    }

    // Header, the page down to what a scroll of `offset` rows shows, footer.
    QImage expectedUpTo(int offset) const
    {
        const QImage whole(expectedPath_);
        const int body = std::min(pageHeight_, viewport_ + offset);
        QImage out(whole.width(), kHeader + body + kFooter, QImage::Format_RGB32);
        QPainter p(&out);
        p.drawImage(0, 0, whole.copy(0, 0, whole.width(), kHeader + body));
        p.drawImage(0, kHeader + body,
                    whole.copy(0, whole.height() - kFooter, whole.width(), kFooter));
        return out;
    }
    QImage whole() const { return QImage(expectedPath_).convertToFormat(QImage::Format_RGB32); }

private:
    QTemporaryDir dir_;
    QString expectedPath_;
    QProcess process_;
    QByteArray output_;
    int viewport_;
    int pageHeight_;
};

class LongShotBase : public E2eTest {
protected:
    QString capturePath() const
    {
        return QFileInfo(app.logPath()).dir().filePath(QStringLiteral("longshot.log"));
    }
    QStringList captureLog() const
    {
        QFile file(capturePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.size() > 13)
                lines.append(QString::fromUtf8(line.mid(13))); // without "HH:mm:ss.zzz "
        }
        return lines;
    }
    qsizetype countInLog(const QString &text) const
    {
        qsizetype n = 0;
        for (const QString &line : captureLog())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    // Alt+L, then the region dragged out; true once the toolbar is up.
    bool startCapture(const QRect &region)
    {
        return openOverlays(region.topLeft(), QStringLiteral("alt+l")) &&
               test::drag(region.topLeft(),
                          region.topLeft() + QPoint(region.width(), region.height())) &&
               app.waitForControl(L(QStringLiteral("自动滚动"))).has_value() &&
               test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 first ")) == 1; },
                               20000);
    }
};

} // namespace vistrel::e2e
