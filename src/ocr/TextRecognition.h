#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QLabel;
class QObject;
class QPlainTextEdit;
class QWidget;

namespace vistrel {

class TextRecognizer;

// The languages the text-recognition window reads, in order of preference.
QStringList ocrLanguages();

// The languages in the order a recognition weighs them: of the two Chinese scripts, the one of
// the user's desktop languages comes first (a Traditional tag such as zh-TW, zh-HK or
// zh-Hant: Traditional; any other Chinese tag: Simplified, as the program's own Chinese); the
// other one reads only where the text shows it clearly. Without a Chinese desktop language the
// order stays as it is.
QStringList inUserOrder(const QStringList &languages, const QStringList &desktopLanguages);

// What a recognition gave a window: the lines top to bottom, an empty line between two
// paragraphs, or the failure to show after "识别失败：" (in the interface language).
struct RecognizedText {
    QStringList lines;
    QString error;

    bool failed() const { return !error.isEmpty(); }
    // How many lines were read: the empty lines between paragraphs are not counted.
    qsizetype linesRead() const;
};

// What the windows show and copy of an image: `recognizer`'s reading with the languages weighed
// in the user's order (inUserOrder with `desktopLanguages`), a line of text for each line read
// and an empty line between two paragraphs. Blocks: off the main thread. The one road from
// pixels to text: the windows take it through recognizeText, and the benchmark measures it.
RecognizedText readText(TextRecognizer &recognizer, const QImage &image,
                        const QStringList &languages, const QStringList &desktopLanguages);

// Recognizes the image's text with the shared recognizer on a worker thread and hands the
// outcome to `done` on the main thread, unless `owner` is gone by then: readText with the
// desktop's languages. Returns at once.
void recognizeText(const QImage &image, const QStringList &languages, QObject *owner,
                   std::function<void(const RecognizedText &)> done);

// Shows a recognition in a window's text view and status line: the failure ("识别失败：%@",
// the text left as it is), or the lines (also none) with "没有识别到文字" when there are
// none. The text shown, empty after a failure or without lines.
QString showRecognized(const RecognizedText &result, QPlainTextEdit *textView, QLabel *status);

// Whether a key press that reached a recognition window (no control took it) presses the
// window's default button: Return or Enter without modifiers.
bool pressesDefaultButton(const QKeyEvent *event);

// The editable plain-text view of the recognition windows.
QPlainTextEdit *recognizedTextView(QWidget *parent);

// Installs the Tesseract recognizer as the shared one (its first engine made ready on a
// worker thread) and the text-recognition window as the recognize hand-off. Main thread,
// at start-up.
void installTextRecognition();

} // namespace vistrel
