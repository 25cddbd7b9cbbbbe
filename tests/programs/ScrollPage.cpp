// A window with a fixed header, a tall page that scrolls by wheel clicks and a fixed
// footer, for the scrolling capture's end-to-end tests. The page never repeats (blocks of
// seeded noise), so every row is unique. It writes header, whole page and footer stacked
// into one PNG (what a complete capture must give) and prints its content rectangle in
// root coordinates once it is on screen: "client x y width height".
//
// Usage: vistrel_scroll_page OUT.png X Y WIDTH VIEWPORT PAGE_HEIGHT

#include "programs/NoisePage.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int kHeader = 40;
constexpr int kFooter = 30;

QLabel *picture(const QImage &image)
{
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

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
    const int pageHeight = args[6].toInt();

    const QImage header = vistrel::test::noisePage(width, kHeader, 1, qRgb(0, 40, 120));
    const QImage page = vistrel::test::noisePage(width, pageHeight, 2, qRgb(120, 120, 0));
    const QImage footer = vistrel::test::noisePage(width, kFooter, 3, qRgb(0, 120, 40));
    QImage whole(width, kHeader + pageHeight + kFooter, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        p.drawImage(0, 0, header);
        p.drawImage(0, kHeader, page);
        p.drawImage(0, kHeader + pageHeight, footer);
    }
    if (!whole.save(out, "PNG"))
        return 3;

    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("vistrel-scroll-page"));
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(picture(header));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(picture(page));
    scroll->setFixedSize(width, viewport);
    // Three lines of 23 pixels a click: a step the capture has to learn.
    scroll->verticalScrollBar()->setSingleStep(23);
    column->addWidget(scroll);
    column->addWidget(picture(footer));
    window.setFixedSize(width, kHeader + viewport + kFooter);
    window.move(at);
    window.show();

    QTextStream stdoutStream(stdout);
    QTimer report;
    QRect last;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const QRect client(window.mapToGlobal(QPoint(0, 0)), window.size());
        if (client != last && window.isVisible()) {
            last = client;
            stdoutStream << "client " << client.x() << ' ' << client.y() << ' ' << client.width()
                         << ' ' << client.height() << ' ' << scroll->verticalScrollBar()->value()
                         << Qt::endl;
        }
    });
    report.start(100);
    return app.exec();
}
