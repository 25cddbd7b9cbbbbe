#include "app/ImageOpener.h"

#include "core/Background.h"
#include "core/HeifReader.h"
#include "core/Localization.h"
#include "core/PickFolder.h"
#include "output/Toast.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QTimer>
#include <QTreeView>

namespace vistrel {

namespace {

// How long a read may take before the toast says it is busy, as a finish does.
constexpr int busyToastDelayMs = 300;

std::function<void()> &readingHook()
{
    static std::function<void()> hook;
    return hook;
}

QString imageFilter()
{
    return L(QStringLiteral("图片")) + QStringLiteral(" (") + readableImagePatterns().join(u' ') +
           QStringLiteral(")");
}

} // namespace

ImageOpener::ImageOpener(QObject *parent) : QObject(parent)
{
    allowLargestImages();
}

void ImageOpener::allowLargestImages()
{
    static const bool allowed = [] {
        QImageReader::setAllocationLimit(int(largestImageBytes / (1024 * 1024)) + 1);
        return true;
    }();
    Q_UNUSED(allowed);
}

ImageOpener::~ImageOpener()
{
    if (dialog_)
        dialog_->deleteLater();
    // A read still running delivers to nobody: the pointer and the toast end here.
    while (reading_ > 0)
        setReading(false);
}

void ImageOpener::setReadingHook(std::function<void()> hook)
{
    readingHook() = std::move(hook);
}

void ImageOpener::setReading(bool reading)
{
    reading_ += reading ? 1 : -1;
    if (reading && reading_ == 1) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        QTimer::singleShot(busyToastDelayMs, this, [this] {
            if (reading_ == 0 || busyToast_)
                return;
            busyToast_ = true;
            Toast::show(L(QStringLiteral("处理中…")), 3600);
        });
    } else if (!reading && reading_ == 0) {
        QGuiApplication::restoreOverrideCursor();
        if (busyToast_) {
            busyToast_ = false;
            Toast::dismiss();
        }
    }
}

ImageOpener::Decoded ImageOpener::decode(const QString &path)
{
    Decoded decoded;
    // Only a regular file: a FIFO or a device named like an image would hold the worker
    // (and the program's end) for ever.
    const std::unique_ptr<QFile> file = SafeFile::openRegular(path);
    if (!file)
        return decoded;
    if (HeifReader::recognizes(file->peek(64))) {
        const HeifReader::Decoded heif = HeifReader::decode(file->readAll(), largestImageBytes);
        decoded.image = heif.image;
        decoded.size = heif.size;
        decoded.tooLarge = heif.tooLarge;
        return decoded;
    }
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    decoded.size = reader.size();
    if (decoded.size.isValid() &&
        qint64(decoded.size.width()) * decoded.size.height() * 4 > largestImageBytes) {
        decoded.tooLarge = true;
        return decoded;
    }
    decoded.image = reader.read();
    return decoded;
}

void ImageOpener::choose(const QString &title, std::function<void(const QImage &)> done)
{
    done_ = std::move(done);
    if (!dialog_) {
        // A folder that exists, and no name in the name field.
        dialog_ = new QFileDialog(nullptr, title, imagePickFolder(), imageFilter());
        dialog_->selectFile(QString());
        // The detail columns (size, type, date) as wide as what they show in the interface
        // language; the name takes the rest.
        if (auto *list = dialog_->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
            list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
            list->header()->setStretchLastSection(false);
        }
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
    auto decoding = [path] {
        if (const std::function<void()> &hook = readingHook())
            hook();
        return decode(path);
    };
    setReading(true);
    // The result is dropped when the opener is gone by then.
    runThen(this, std::move(decoding), [this](const Decoded &decoded) {
        setReading(false);
        if (decoded.tooLarge) {
            Toast::show(LF(
                QStringLiteral("这张图片太大（%@ × %@ 像素），无法打开"),
                {QString::number(decoded.size.width()), QString::number(decoded.size.height())}));
            return;
        }
        if (decoded.image.isNull()) {
            Toast::show(L(QStringLiteral("无法打开这张图片")));
            return;
        }
        if (done_)
            done_(decoded.image);
    });
}

} // namespace vistrel
