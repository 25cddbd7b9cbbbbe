#include "app/ImageOpener.h"

#include "core/Localization.h"
#include "output/Toast.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QImageReader>
#include <QStandardPaths>
#include <QtConcurrent>

namespace vistrel {

namespace {

QString imageFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    patterns.removeDuplicates();
    return L(QStringLiteral("图片")) + QStringLiteral(" (") + patterns.join(u' ') +
           QStringLiteral(")");
}

} // namespace

ImageOpener::ImageOpener(QObject *parent) : QObject(parent) {}

ImageOpener::~ImageOpener()
{
    if (dialog_)
        dialog_->deleteLater();
}

QImage ImageOpener::decode(const QString &path)
{
    // Only a regular file: a FIFO or a device named like an image would hold the worker
    // (and the program's end) for ever.
    const std::unique_ptr<QFile> file = SafeFile::openRegular(path);
    if (!file)
        return {};
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    return reader.read();
}

void ImageOpener::choose(const QString &title, std::function<void(const QImage &)> done)
{
    done_ = std::move(done);
    if (!dialog_) {
        dialog_ = new QFileDialog(
            nullptr, title, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            imageFilter());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setFileMode(QFileDialog::ExistingFile);
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        connect(dialog_, &QFileDialog::fileSelected, this, &ImageOpener::open);
    }
    dialog_->setWindowTitle(title);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void ImageOpener::open(const QString &path)
{
    if (path.isEmpty())
        return;
    // The continuation is dropped when the opener is gone by then.
    QtConcurrent::run([path] { return decode(path); }).then(this, [this](const QImage &image) {
        if (image.isNull()) {
            Toast::show(L(QStringLiteral("无法打开这张图片")));
            return;
        }
        if (done_)
            done_(image);
    });
}

} // namespace vistrel
