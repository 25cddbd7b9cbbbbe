/*
 * Turns an image into lines of text for the recognition windows and shows the outcome.
 * recognizeText passes a job to runThen; the job takes the shared recognizer, and readText orders
 * the languages, recognizes and flattens the result into a RecognizedText. A failure travels the
 * same path as an error string, which showRecognized checks first. Until a recognizer is shared,
 * each attempt ends as an engine failure.
 */
#include "ocr/TextRecognition.h"

#include "core/AppLanguage.h"
#include "core/Background.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "ocr/OCRWindow.h"
#include "output/HandOffs.h"
#include "platform/LanguageTag.h"
#include "platform/TesseractRecognizer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>

namespace vistrel {

namespace {

RecognizedText readable(const Recognition &recognition)
{
    RecognizedText text;
    if (!recognition.ok()) {
        // A result that is not ok but names no failure still gets an error text; without one,
        // failed() would be false and the window would report an image without text.
        switch (recognition.failure) {
        case RecognitionFailure::missingLanguageData:
            text.error =
                LF(QStringLiteral("缺少文字识别语言数据：%@"), {recognition.failedLanguage});
            break;
        case RecognitionFailure::engineFailed:
        case RecognitionFailure::none:
            // The engine's own words go to the log, the user reads the program's.
            PerfMonitor::log(QStringLiteral("文字识别失败：%1").arg(recognition.error));
            text.error = L(QStringLiteral("文字识别引擎出错"));
            break;
        }
        return text;
    }
    for (const RecognizedLine &line : recognition.lines) {
        // Skipped before the paragraph check, so an empty entry in the result can only be a
        // paragraph gap, which linesRead relies on.
        if (line.text.isEmpty())
            continue;
        // One empty line keeps two paragraphs apart, as on the page.
        if (line.startsParagraph && !text.lines.isEmpty())
            text.lines.append(QString());
        text.lines.append(line.text);
    }
    return text;
}

} // namespace

qsizetype RecognizedText::linesRead() const
{
    return std::count_if(lines.begin(), lines.end(),
                         [](const QString &line) { return !line.isEmpty(); });
}

QStringList ocrLanguages()
{
    return {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en-US"),
            QStringLiteral("ja-JP"), QStringLiteral("ko-KR")};
}

QStringList inUserOrder(const QStringList &languages, const QStringList &desktopLanguages)
{
    QString preferred;
    for (const QString &tag : desktopLanguages) {
        // The first Chinese desktop tag decides; later ones are ignored.
        if (normalizedLanguage(tag).startsWith(QLatin1String("zh"))) {
            preferred = normalizedLanguage(tag);
            break;
        }
    }
    // `first` is the slot of the first Chinese entry, `wanted` that of the preferred script. With
    // zh-Hans, zh-Hant, en-US and a preference for zh-Hant they are 0 and 1, giving zh-Hant,
    // zh-Hans, en-US.
    qsizetype first = -1;
    qsizetype wanted = -1;
    for (qsizetype i = 0; i < languages.size(); ++i) {
        const QString language = normalizedLanguage(languages[i]);
        if (!language.startsWith(QLatin1String("zh")))
            continue;
        if (first < 0)
            first = i;
        if (wanted < 0 && language == preferred)
            wanted = i;
    }
    QStringList ordered = languages;
    // Also false when no entry matched, as `wanted` is then still -1.
    if (first >= 0 && wanted > first)
        ordered.move(wanted, first);
    return ordered;
}

RecognizedText readText(TextRecognizer &recognizer, const QImage &image,
                        const QStringList &languages, const QStringList &desktopLanguages)
{
    return readable(recognizer.recognize(image, inUserOrder(languages, desktopLanguages)));
}

void recognizeText(const QImage &image, const QStringList &languages, QObject *owner,
                   std::function<void(const RecognizedText &)> done)
{
    // The capture reads the desktop languages here, on the caller's thread, before the job starts.
    auto recognize = [image, languages, desktop = AppLanguages::systemLanguages()] {
        // Holding the shared_ptr keeps this recognizer alive for the whole reading, even if
        // another one is shared meanwhile.
        const std::shared_ptr<TextRecognizer> recognizer = TextRecognizer::shared();
        if (!recognizer) {
            Recognition none;
            none.failure = RecognitionFailure::engineFailed;
            // Reaches only the log; readable gives the user a localized message.
            none.error = QStringLiteral("no text recognizer is installed");
            return readable(none);
        }
        return readText(*recognizer, image, languages, desktop);
    };
    runThen(owner, std::move(recognize),
            [done = std::move(done)](const RecognizedText &text) { done(text); });
}

QString showRecognized(const RecognizedText &result, QPlainTextEdit *textView, QLabel *status)
{
    if (result.failed()) {
        status->setText(LF(QStringLiteral("识别失败：%@"), {result.error}));
        return {};
    }
    const QString text = result.lines.join(QLatin1Char('\n'));
    textView->setPlainText(text);
    // The status is left alone when there is text, so the caller words the success.
    if (text.isEmpty())
        status->setText(L(QStringLiteral("没有识别到文字")));
    return text;
}

bool pressesDefaultButton(const QKeyEvent *event)
{
    // Qt marks the keypad's Enter with KeypadModifier, so that one is masked out; Shift+Return
    // still fails.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QPlainTextEdit *recognizedTextView(QWidget *parent)
{
    auto *view = new QPlainTextEdit(parent);
    QFont font = view->font();
    font.setPixelSize(14);
    view->setFont(font);
    view->document()->setDocumentMargin(7);
    return view;
}

void installTextRecognition()
{
    auto recognizer = std::make_shared<TesseractRecognizer>();
    // Shared before the hand-off is filled, so a window opened through it finds a recognizer.
    TextRecognizer::setShared(recognizer);
    HandOffs::shared().recognize = [](const QImage &image) { OCRWindow::recognize(image); };
}

} // namespace vistrel
