#include "ocr/OCRWindow.h"

#include "capture/OwnWindows.h"
#include "core/Localization.h"
#include "ocr/CopyText.h"
#include "ocr/TextLines.h"
#include "ocr/TextRecognition.h"
#include "output/Output.h"
#include "platform/WindowActivation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace vistrel {

namespace {

// The image at the left: the whole picture, scaled down to fit and never up.
class ImagePane : public QLabel {
public:
    ImagePane(const QImage &image, QWidget *parent) : QLabel(parent)
    {
        // The pane is never larger than a screen: a huge capture is reduced once, quickly,
        // so that laying the window out never resamples all of its pixels.
        image_ = image.width() > kLargestShown || image.height() > kLargestShown
                     ? image.scaled(kLargestShown, kLargestShown, Qt::KeepAspectRatio,
                                    Qt::FastTransformation)
                     : image;
        setAlignment(Qt::AlignCenter);
        setMinimumSize(120, 120);
        setAutoFillBackground(true);
        QPalette colors = palette();
        colors.setColor(QPalette::Window, QColor::fromRgbF(0.5, 0.5, 0.5, 0.1));
        setPalette(colors);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const qreal ratio = devicePixelRatioF();
        QSize fit = image_.size();
        const QSize room = event->size() * ratio;
        if (fit.width() > room.width() || fit.height() > room.height())
            fit.scale(room, Qt::KeepAspectRatio);
        QPixmap shown =
            QPixmap::fromImage(image_.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        shown.setDevicePixelRatio(ratio);
        setPixmap(shown);
    }

private:
    static constexpr int kLargestShown = 2400;
    QImage image_;
};

} // namespace

OCRWindow *OCRWindow::recognize(const QImage &image)
{
    auto *window = new OCRWindow(image);
    OwnWindows::add(window);
    vistrel::activateWindow(window);
    window->run(image);
    return window;
}

OCRWindow::OCRWindow(const QImage &image) : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(L(QStringLiteral("识别文字")));
    resize(760, 460);
    setMinimumSize(520, 300);
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        setScreen(screen);
        move(screen->availableGeometry().center() - rect().center());
    }

    auto *imageView = new ImagePane(image, this);
    imageView->setFixedWidth(300);

    textView_ = recognizedTextView(this);

    status_ = new QLabel(L(QStringLiteral("识别中…")), this);
    status_->setTextFormat(Qt::PlainText); // engine errors, as they are
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *merge = new QPushButton(menuTitle(L(QStringLiteral("合并成一段"))), this);
    merge->setAutoDefault(false);
    connect(merge, &QPushButton::clicked, this, &OCRWindow::mergeLines);
    auto *copy = new QPushButton(menuTitle(L(QStringLiteral("复制全部"))), this);
    copy->setDefault(true);
    connect(copy, &QPushButton::clicked, this, &OCRWindow::copyAll);
    defaultButton_ = copy;

    auto *top = new QHBoxLayout();
    top->setSpacing(10);
    top->addWidget(imageView);
    top->addWidget(textView_, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    bottom->addWidget(status_, 1);
    bottom->addWidget(merge);
    bottom->addWidget(copy);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(10);
    column->addLayout(top, 1);
    column->addLayout(bottom);
    copy->setFocus();
}

void OCRWindow::run(const QImage &image)
{
    recognizeText(image, ocrLanguages(), this,
                  [this](const RecognizedText &result) { showResult(result); });
}

void OCRWindow::showResult(const RecognizedText &result)
{
    const QString text = showRecognized(result, textView_, status_);
    if (text.isEmpty())
        return;
    Output::copyText(text);
    status_->setText(
        LF(QStringLiteral("共 %@ 行，已自动复制"), {QString::number(result.linesRead())}));
}

QString OCRWindow::text() const
{
    return textView_->toPlainText();
}

QString OCRWindow::status() const
{
    return status_->text();
}

void OCRWindow::copyAll()
{
    // An empty result ("没有识别到文字") or a text the user emptied is not copied.
    copyShownText(textView_->toPlainText(), L(QStringLiteral("已复制文字")));
}

QString OCRWindow::mergedLines(const QString &text)
{
    QString result;
    for (const QString &line : text.split(QLatin1Char('\n')))
        result = joinedAcrossBreak(result, trimmedSpacesAndTabs(line));
    return result;
}

void OCRWindow::mergeLines()
{
    const QString merged = mergedLines(textView_->toPlainText());
    textView_->setPlainText(merged);
    // The count of lines no longer describes the text, and the clipboard still holds the
    // lines as they were recognized.
    if (!merged.isEmpty())
        status_->setText(L(QStringLiteral("已合并成一段，尚未复制")));
}

void OCRWindow::keyPressEvent(QKeyEvent *event)
{
    // A plain window has no window-wide default button: Return that no control took (the
    // text view takes it for a line break) presses "复制全部".
    if (pressesDefaultButton(event)) {
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OCRWindow::closeEvent(QCloseEvent *event)
{
    OwnWindows::remove(this);
    QWidget::closeEvent(event);
}

} // namespace vistrel
