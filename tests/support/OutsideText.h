#pragma once

#include <QApplication>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vistrel::test {

// Text from outside with markup in it: an image tag that names a FIFO, and bold type. Qt's
// rich text would load the image when it lays the text out; opening a FIFO for reading
// waits for a writer, which the trap is, so the attempt is seen and never blocks for long.
class ImageTrap {
public:
    ImageTrap()
    {
        path_ = dir_.filePath(QStringLiteral("image.png"));
        ok_ = mkfifo(path_.toLocal8Bit().constData(), 0600) == 0;
        watcher_ = std::thread([this] {
            const QByteArray file = path_.toLocal8Bit();
            while (!stop_) {
                // Opening for writing without blocking succeeds only while a reader waits.
                const int fd = ::open(file.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd); // the reader sees the end of the file
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ImageTrap()
    {
        stop_ = true;
        watcher_.join();
    }
    ImageTrap(const ImageTrap &) = delete;
    ImageTrap &operator=(const ImageTrap &) = delete;

    bool ready() const { return ok_; }
    // Whether anything tried to read the image.
    bool opened() const { return opened_; }
    // The outside text: markup that shows an image and bold type when taken as rich text.
    QString text() const
    {
        return QStringLiteral("<img src=\"%1\"><b>服务返回 500</b> &amp; more").arg(path_);
    }

private:
    QTemporaryDir dir_;
    QString path_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watcher_;
};

// What a tool tip shows: Qt takes it as rich text when it looks like markup.
inline QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Shows the tool tip as a hover does and lays it out, then takes it down again.
inline void showToolTip(QWidget *widget, const QString &tip)
{
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), tip, widget);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            top->grab(); // lays the text out and paints it
    }
    QToolTip::hideText();
}

// Lays the label out and paints it, as the screen would.
inline void paint(QLabel *label)
{
    (void)label->sizeHint();
    label->grab();
}

} // namespace vistrel::test
