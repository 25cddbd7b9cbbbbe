#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vistrel {

struct RecognizedText;

// "识别文字": an image beside the text found in it. The text is copied as soon as the
// recognition ends and stays editable; the lines can be copied again or merged into one
// paragraph. Any number of windows can be open; each recognizes on its own, off the main
// thread, and a result that arrives after its window closed is dropped.
class OCRWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a window on the image (pixels), brings it to the front and starts the
    // recognition. Returns at once with the window, which lives until it is closed.
    static OCRWindow *recognize(const QImage &image);

    // The lines as one paragraph: each line trimmed of spaces and tabs, blank ones (the
    // breaks between paragraphs) dropped; lines join as joinedAcrossBreak() says: a word a
    // hyphen broke at a line's end made whole, a space between words, none next to a
    // Chinese or Japanese character.
    static QString mergedLines(const QString &text);

    QString text() const;
    QString status() const;

    void copyAll();
    void mergeLines();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit OCRWindow(const QImage &image);
    void run(const QImage &image);
    void showResult(const RecognizedText &result);

    QPlainTextEdit *textView_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *defaultButton_ = nullptr;
};

} // namespace vistrel
