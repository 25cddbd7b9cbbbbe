// A window with a fixed header, a tall page that scrolls by wheel clicks and a fixed
// footer, for the scrolling capture's end-to-end tests. The page never repeats (blocks of
// seeded noise), so every row is unique, unless it is a listing. It writes header, whole page and
// footer stacked into one PNG (what a complete capture must give) and prints its content rectangle
// in root coordinates once it is on screen: "client x y width height", and each mouse press it
// gets: "press x y" (root coordinates).
//
// Usage: vistrel_scroll_page OUT.png X Y WIDTH VIEWPORT PAGE_HEIGHT
//            [sideways|listing|repeating|animated|panel|table]
// Sideways, the window is only the scroll area, VIEWPORT wide and WIDTH high, over a page
// PAGE_HEIGHT wide that scrolls to the right. A listing is a page whose lines repeat their
// words every 16 lines and differ only by their numbers (a table, a log); a repeating page is
// that listing without numbers, one block pasted again and again. An animated page is the
// noise page with a spinner and a blinking caret near its end, left out of OUT.png. A panel page
// is short sparse numbered lines beside a side panel that stands still, without header or
// footer: the window is WIDTH wide and VIEWPORT high, and OUT.png holds the lines' page only. A
// table page is noise, PAGE_HEIGHT rows of a table alike to the pixel, and noise again.
// With VISTREL_PAGE_EXPOSE_DELAY_MS set, the window answers each exposure that long after
// it came, as a busy program does: what a window above it left behind stays on the screen
// until then.

#include "programs/AnimatedPage.h"
#include "programs/ListingPage.h"
#include "programs/NoisePage.h"
#include "programs/SparsePage.h"
#include "programs/TablePage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int kHeader = 40;
constexpr int kFooter = 30;
constexpr int kSidePanel = 160;

QLabel *picture(const QImage &image)
{
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

QScrollArea *bareScrollArea(const QImage &page, QSize size)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(picture(page));
    scroll->setFixedSize(size);
    // Three lines of 23 pixels a click: a step the capture has to learn.
    scroll->verticalScrollBar()->setSingleStep(23);
    scroll->horizontalScrollBar()->setSingleStep(23);
    return scroll;
}

// Prints the window's content rectangle whenever it changes.
void reportPlace(QWidget &window, QTimer &report)
{
    static QTextStream out(stdout);
    static QRect last;
    QObject::connect(&report, &QTimer::timeout, [&window] {
        const QRect client(window.mapToGlobal(QPoint(0, 0)), window.size());
        // Once the window is exposed the window manager has placed it.
        if (client != last && window.windowHandle() && window.windowHandle()->isExposed()) {
            last = client;
            out << "client " << client.x() << ' ' << client.y() << ' ' << client.width() << ' '
                << client.height() << Qt::endl;
        }
    });
    report.start(100);
}

// Reports every mouse press that reaches the window.
class PressReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once per press: as the window gets it, before its widgets do.
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
            static QTextStream out(stdout);
            const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            out << "press " << at.x() << ' ' << at.y() << Qt::endl;
        }
        return false;
    }
};

// Holds up each exposure of the window before the toolkit repaints it.
class SlowExposures : public QObject {
public:
    SlowExposures(int delayMs, QObject *parent) : QObject(parent), delayMs_(delayMs) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType())
            QThread::msleep(delayMs_);
        return false;
    }

private:
    unsigned long delayMs_;
};

// Paints the page's spinner or caret where it stands on the page, changing by itself.
class Animation : public QWidget {
public:
    Animation(QWidget *page, const QRect &onPage, bool spinner, int intervalMs)
        : QWidget(page), spinner_(spinner)
    {
        setGeometry(onPage);
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto *timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] {
            ++phase_;
            update();
        });
        timer->start(intervalMs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (spinner_)
            vistrel::test::paintSpinner(p, rect(), phase_);
        else
            vistrel::test::paintCaret(p, rect(), phase_ % 2 != 0);
    }

private:
    bool spinner_;
    int phase_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7)
        return 2;
    const QString out = args[1];
    const QPoint at(args[2].toInt(), args[3].toInt());
    const int width = args[4].toInt();
    const int viewport = args[5].toInt();
    const int pageLength = args[6].toInt();
    const bool sideways = args.value(7) == QLatin1String("sideways");
    const bool listing = args.value(7) == QLatin1String("listing");
    const bool repeating = args.value(7) == QLatin1String("repeating");
    const bool animated = args.value(7) == QLatin1String("animated");
    const bool panel = args.value(7) == QLatin1String("panel");
    const bool table = args.value(7) == QLatin1String("table");

    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("vistrel-scroll-page"));
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (sideways) {
        const QImage page = vistrel::test::noisePage(pageLength, width, 4, qRgb(60, 0, 120));
        if (!page.save(out, "PNG"))
            return 3;
        column->addWidget(bareScrollArea(page, QSize(viewport, width)));
        window.setFixedSize(viewport, width);
    } else if (panel) {
        const QImage page = vistrel::test::sparseLinesPage(width - kSidePanel, pageLength);
        if (!page.save(out, "PNG"))
            return 3;
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(picture(vistrel::test::sidePanel(kSidePanel, viewport)));
        row->addWidget(bareScrollArea(page, QSize(width - kSidePanel, viewport)));
        column->addLayout(row);
        window.setFixedSize(width, viewport);
    } else {
        const QImage header = vistrel::test::noisePage(width, kHeader, 1, qRgb(0, 40, 120));
        const QImage page = table ? vistrel::test::tablePage(width, pageLength)
                            : listing || repeating
                                ? vistrel::test::listingPage(width, pageLength, listing)
                                : vistrel::test::noisePage(width, pageLength, 2, qRgb(120, 120, 0));
        const QImage footer = vistrel::test::noisePage(width, kFooter, 3, qRgb(0, 120, 40));
        QImage whole(width, kHeader + pageLength + kFooter, QImage::Format_RGB32);
        {
            QPainter p(&whole);
            p.drawImage(0, 0, header);
            p.drawImage(0, kHeader, page);
            p.drawImage(0, kHeader + pageLength, footer);
        }
        if (!whole.save(out, "PNG"))
            return 3;
        column->addWidget(picture(header));
        QScrollArea *scroll = bareScrollArea(page, QSize(width, viewport));
        if (animated) {
            new Animation(scroll->widget(), vistrel::test::spinnerRect(pageLength), true, 100);
            new Animation(scroll->widget(), vistrel::test::caretRect(pageLength), false, 500);
        }
        column->addWidget(scroll);
        column->addWidget(picture(footer));
        window.setFixedSize(width, kHeader + viewport + kFooter);
    }
    window.move(at);
    window.show();
    PressReporter presses;
    app.installEventFilter(&presses);
    if (const int delay = qEnvironmentVariableIntValue("VISTREL_PAGE_EXPOSE_DELAY_MS"); delay > 0)
        app.installEventFilter(new SlowExposures(delay, &app));
    QTimer report;
    reportPlace(window, report);
    return app.exec();
}
