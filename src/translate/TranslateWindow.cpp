/*
 * Runs one translation window from a captured image to a translated text. Recognition fills the
 * source view and picks a target row, then startTranslate() checks the text and the language pair
 * and hands the lines to the bridge, whose callback fills the result view or the status label.
 * Edits of the source, a new target and the retranslate button lead back to startTranslate(), the
 * edits after a pause. The shared translation service has to be installed before a window is
 * created, because the constructor passes it to the bridge.
 */
#include "translate/TranslateWindow.h"

#include "capture/OwnWindows.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "gfx/PlainText.h"
#include "ocr/CopyText.h"
#include "ocr/TextRecognition.h"
#include "output/HandOffs.h"
#include "output/Output.h"
#include "platform/LanguageDetector.h"
#include "platform/OfflineTranslator.h"
#include "platform/WindowActivation.h"
#include "translate/TranslateBridge.h"
#include "translate/TranslateRules.h"

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vistrel {

namespace {

// Turns a failed translation into the sentence for the status label and logs the engine's message
// on the way. A missing error gives "未知原因"; an error without a message, such as the one
// startTranslate() builds for an unavailable pair, is not logged.
QString failureText(const std::optional<TranslationError> &error, const QString &source,
                    const QString &target)
{
    if (!error)
        return LF(QStringLiteral("翻译失败：%@"), {L(QStringLiteral("未知原因"))});
    // The engine's own words go to the log; the user reads the cause in the program's words.
    if (!error->message.isEmpty())
        PerfMonitor::log(QStringLiteral("翻译失败（%1 %2 → %3）：%4")
                             .arg(error->engine, source, target, error->message));
    // Built before the switch because three of its paths return it: an unavailable pair, a missing
    // engine other than Apertium, and an engine failure whose message reports a missing mode.
    const QString unavailable = LF(QStringLiteral("本机没有从%@到%@的离线翻译"),
                                   {languageLabel(source), languageLabel(target)});
    switch (error->failure) {
    case TranslationFailure::unavailablePair:
        return unavailable;
    case TranslationFailure::engineMissing:
        if (error->engine == QLatin1String("Apertium"))
            return L(QStringLiteral("离线翻译需要安装 Apertium"));
        // OpenCC without its data for the pair.
        return unavailable;
    case TranslationFailure::timedOut:
        return LF(QStringLiteral("翻译失败：%@"), {L(QStringLiteral("翻译引擎没有及时响应"))});
    case TranslationFailure::engineFailed:
        // Apertium without the language pair's package: "Error: Mode eng-fra does not exist".
        if (error->message.contains(QLatin1String("does not exist")))
            return unavailable;
        break;
    case TranslationFailure::none:
        break;
    }
    return LF(QStringLiteral("翻译失败：%@"), {L(QStringLiteral("翻译引擎出错"))});
}

} // namespace

TranslateWindow *TranslateWindow::translate(const QImage &image)
{
    // The window has no parent and deletes itself on close, so the returned pointer is valid only
    // until then and the caller must not delete it.
    auto *window = new TranslateWindow();
    OwnWindows::add(window);
    vistrel::activateWindow(window);
    window->recognize(image);
    return window;
}

TranslateWindow::TranslateWindow() : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing a translation window must not end the program, even when it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(L(QStringLiteral("截图翻译")));
    resize(820, 480);
    setMinimumSize(560, 320);
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        setScreen(screen);
        // Needs the size set above: 820 x 480 has its centre at (409, 239), so on a free area of
        // 1920 x 1080 at the origin the window moves to (959, 539) - (409, 239) = (550, 300). With
        // no screen under the cursor the default placement stays.
        move(screen->availableGeometry().center() - rect().center());
    }

    auto *targetLabel = new QLabel(L(QStringLiteral("翻译成")), this);
    targetPop_ = new QComboBox(this);
    for (const TranslateTarget &target : kTranslateTargets)
        targetPop_->addItem(L(QString::fromUtf8(target.label)));
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so recognized()
    // and setTargetRow() can set the row without starting a second translation from here.
    connect(targetPop_, &QComboBox::activated, this, [this] { startTranslate(); });

    status_ = new QLabel(L(QStringLiteral("识别中…")), this);
    status_->setTextFormat(Qt::PlainText); // engine errors, as they are
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setMinimumWidth(40);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sourceView_ = recognizedTextView(this);
    resultView_ = recognizedTextView(this);

    auto *copySourceButton = new QPushButton(menuTitle(L(QStringLiteral("复制原文"))), this);
    copySourceButton->setAutoDefault(false);
    connect(copySourceButton, &QPushButton::clicked, this, &TranslateWindow::copySource);
    auto *againButton = new QPushButton(menuTitle(L(QStringLiteral("重新翻译"))), this);
    againButton->setAutoDefault(false);
    connect(againButton, &QPushButton::clicked, this, &TranslateWindow::retranslate);
    auto *copyResultButton = new QPushButton(menuTitle(L(QStringLiteral("复制译文"))), this);
    copyResultButton->setDefault(true);
    connect(copyResultButton, &QPushButton::clicked, this, &TranslateWindow::copyResult);
    defaultButton_ = copyResultButton;

    // A new source makes the translation shown stale: it goes at once, and the new source
    // is translated once the typing pauses.
    editPause_ = new QTimer(this);
    // Single shot, and start() on a running timer begins the 600 ms anew: edits at 0, 200 and 500
    // ms lead to one translation at about 1100 ms.
    editPause_->setSingleShot(true);
    editPause_->setInterval(600);
    connect(editPause_, &QTimer::timeout, this, &TranslateWindow::startTranslate);
    connect(sourceView_, &QPlainTextEdit::textChanged, this, [this] {
        // Text put in by recognized() is not an edit; that method starts the translation itself.
        if (showingRecognized_)
            return;
        resultView_->clear();
        status_->setText(L(QStringLiteral("翻译中…")));
        editPause_->start();
    });

    auto *top = new QHBoxLayout();
    top->setSpacing(8);
    top->addWidget(targetLabel);
    top->addWidget(targetPop_);
    top->addSpacing(4);
    top->addWidget(status_, 1);

    auto *columns = new QGridLayout();
    columns->setHorizontalSpacing(10);
    columns->setVerticalSpacing(6);
    const LabelLook header{
        .pixelSize = 11, .weight = QFont::DemiBold, .role = QPalette::PlaceholderText};
    columns->addWidget(plainLabel(L(QStringLiteral("原文（可修改）")), header, this), 0, 0);
    columns->addWidget(plainLabel(L(QStringLiteral("译文")), header, this), 0, 1);
    columns->addWidget(sourceView_, 1, 0);
    columns->addWidget(resultView_, 1, 1);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    bottom->addWidget(copySourceButton);
    bottom->addStretch(1);
    bottom->addWidget(againButton);
    bottom->addWidget(copyResultButton);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    column->addLayout(top);
    column->addLayout(columns, 1);
    column->addLayout(bottom);

    bridge_ = new TranslateBridge(TranslationService::shared(), this);
    // The bridge is this window's child: once the window is gone, no result arrives.
    bridge_->setOnResult([this](const std::optional<QString> &text,
                                const std::optional<TranslationError> &error,
                                bool cut) { translated(text, error, cut); });
    copyResultButton->setFocus();
}

void TranslateWindow::recognize(const QImage &image)
{
    recognizeText(image, translateRecognitionLanguages(), this,
                  [this](const RecognizedText &result) { recognized(result); });
}

void TranslateWindow::recognized(const RecognizedText &result)
{
    // The flag has to surround the call because textChanged is emitted while the view is being
    // filled. Without it the handler would replace the status with "翻译中…" and start the timer,
    // even when no text was recognized.
    showingRecognized_ = true;
    const QString text = showRecognized(result, sourceView_, status_);
    showingRecognized_ = false;
    if (text.isEmpty())
        return;
    // A default row is chosen for newly recognized text only; later edits keep the target the user
    // has selected.
    targetPop_->setCurrentIndex(defaultTargetRow(text));
    startTranslate();
}

// The one way into a translation. It reads the current source and target from the widgets, and an
// empty text, a source equal to the target or an unsupported pair ends it with a status message
// before the bridge is started.
void TranslateWindow::startTranslate()
{
    // A pending pause is dropped, or the same text would be translated a second time when the
    // timer runs out.
    editPause_->stop();
    const QString trimmed = sourceView_->toPlainText().trimmed();
    if (trimmed.isEmpty()) {
        status_->setText(L(QStringLiteral("没有要翻译的文字")));
        return;
    }
    // An empty selection has index -1, which as size_t would lie far outside the array; it is read
    // as row 0 instead.
    const int row = std::max(0, targetPop_->currentIndex());
    const QString target = kTranslateTargets[size_t(row)].code.toString();
    const QString source = sourceLanguage(detectLanguage(trimmed), trimmed);
    // Chinese of undecided script has the source code "zh", which equals no target code, so it
    // passes this test for both Simplified and Traditional Chinese.
    if (source == target) {
        status_->setText(
            LF(QStringLiteral("原文已经是%@了，换个目标语言试试"), {targetPop_->currentText()}));
        return;
    }
    const std::shared_ptr<TranslationService> service = TranslationService::shared();
    if (!service || !service->canTranslate(source, target)) {
        status_->setText(failureText(TranslationError{TranslationFailure::unavailablePair, {}, {}},
                                     source, target));
        return;
    }
    status_->setText(L(QStringLiteral("翻译中…")));
    // Blank lines inside the text stay as empty entries: "a\n\nb" becomes three lines. Trimming
    // has already removed those at the ends.
    bridge_->start(trimmed.split(QLatin1Char('\n')), source, target);
}

void TranslateWindow::translated(const std::optional<QString> &text,
                                 const std::optional<TranslationError> &error, bool cut)
{
    if (text) {
        resultView_->setPlainText(*text);
        status_->setText(
            cut ? L(QStringLiteral("翻译完成（本机离线翻译），译文太长，只显示了开头部分"))
                : L(QStringLiteral("翻译完成（本机离线翻译）")));
        return;
    }
    // The languages named in the message come from the bridge's configuration, not from the combo
    // box, which the user may have changed since the start. Without a configuration both codes are
    // empty.
    const auto &pair = bridge_->config();
    status_->setText(
        failureText(error, pair ? pair->source : QString(), pair ? pair->target : QString()));
}

QString TranslateWindow::sourceText() const
{
    return sourceView_->toPlainText();
}

QString TranslateWindow::resultText() const
{
    return resultView_->toPlainText();
}

QString TranslateWindow::status() const
{
    return status_->text();
}

int TranslateWindow::targetRow() const
{
    return targetPop_->currentIndex();
}

void TranslateWindow::setSourceText(const QString &text)
{
    // Takes the same path as typing: textChanged clears the result, and the translation follows
    // after the pause.
    sourceView_->setPlainText(text);
}

void TranslateWindow::setTargetRow(int row)
{
    targetPop_->setCurrentIndex(row);
    // setCurrentIndex() does not emit activated, so the translation has to be started here.
    startTranslate();
}

void TranslateWindow::retranslate()
{
    startTranslate();
}

void TranslateWindow::copyResult()
{
    copyShownText(resultView_->toPlainText(), L(QStringLiteral("已复制译文")));
}

void TranslateWindow::copySource()
{
    copyShownText(sourceView_->toPlainText(), L(QStringLiteral("已复制原文")));
}

void TranslateWindow::keyPressEvent(QKeyEvent *event)
{
    // A plain window has no window-wide default button: Return that no control took (the
    // text views take it for a line break) presses "复制译文".
    if (pressesDefaultButton(event)) {
        // click() goes through the button's clicked signal, so the key runs the same copyResult()
        // as the mouse. The event ends here and is not passed to the base class.
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranslateWindow::closeEvent(QCloseEvent *event)
{
    // Undoes the registration made in translate(), before WA_DeleteOnClose destroys the window and
    // leaves its pointer dangling.
    OwnWindows::remove(this);
    QWidget::closeEvent(event);
}

void installTranslation()
{
    // The service is set before the hand-off that opens windows, so a window opened through the
    // hand-off finds it.
    TranslationService::setShared(std::make_shared<OfflineTranslator>());
    HandOffs::shared().translate = [](const QImage &image) { TranslateWindow::translate(image); };
}

} // namespace vistrel
