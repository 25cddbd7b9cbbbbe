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

// The languages the text-recognition window reads, in order of preference.
QStringList ocrLanguages();

// What a recognition gave a window: the lines top to bottom, an empty line between two
// paragraphs, or the failure to show after "识别失败：" (in the interface language).
struct RecognizedText {
    QStringList lines;
    QString error;

    bool failed() const { return !error.isEmpty(); }
    // How many lines were read: the empty lines between paragraphs are not counted.
    qsizetype linesRead() const;
};

// Recognizes the image's text with the shared recognizer on a worker thread and hands the
// outcome to `done` on the main thread, unless `owner` is gone by then. Returns at once.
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
