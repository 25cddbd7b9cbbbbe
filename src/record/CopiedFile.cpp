#include "record/CopiedFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace vistrel::record {

namespace {

// The one offer of this program, and the file to remove when it ends.
class Offer : public QObject {
public:
    Offer() : QObject(qApp)
    {
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                [this](QClipboard::Mode mode) {
                    if (mode == QClipboard::Clipboard)
                        check();
                });
        // At the end the clipboard's offer ends too: nobody can paste the file any more.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { release(); });
    }

    static Offer &shared()
    {
        static QPointer<Offer> offer;
        if (!offer)
            offer = new Offer;
        return *offer;
    }

    void set(const QString &path)
    {
        auto *mime = new QMimeData;
        const QUrl url = QUrl::fromLocalFile(path);
        mime->setUrls({url});
        mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                      QByteArray("copy\n") + url.toEncoded());
        // The clipboard lets go of the old data here (and says so): a file waiting for that
        // goes now.
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        check();
        mime_ = mime;
        path_ = path;
        connect(mime, &QObject::destroyed, this, [this] { check(); });
    }

    bool offers(const QString &path) const
    {
        return mime_ && path_ == path &&
               QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == mime_.data();
    }

    void removeWhenReleased(const QString &path)
    {
        if (offers(path))
            pending_ = path;
        else
            QFile::remove(path);
    }

private:
    // Whether the offer still stands; when it does not, its file may go.
    void check()
    {
        if (!path_.isEmpty() && !offers(path_))
            release();
    }

    void release()
    {
        if (!pending_.isEmpty())
            QFile::remove(pending_);
        pending_.clear();
        path_.clear();
        mime_ = nullptr;
    }

    QPointer<QMimeData> mime_;
    QString path_;
    QString pending_;
};

} // namespace

void CopiedFile::offer(const QString &path)
{
    Offer::shared().set(path);
}

bool CopiedFile::offered(const QString &path)
{
    return Offer::shared().offers(path);
}

void CopiedFile::removeWhenReleased(const QString &path)
{
    Offer::shared().removeWhenReleased(path);
}

} // namespace vistrel::record
