#pragma once

#include "platform/TranslationService.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vistrel {

struct RecognizedText;
class TranslateBridge;

// "截图翻译": recognizes the text of an image, shows it as an editable source, picks a
// target language for it and translates it on this computer: line by line, except that the
// lines of a sentence that runs over several go together and come back as one paragraph. The user
// can change the target, edit the source, translate again and copy either text. Any number of
// windows can be open; a result that arrives after its window closed is dropped.
class TranslateWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a window for the image (pixels), brings it to the front and starts the
    // recognition, then the translation. Returns at once with the window.
    static TranslateWindow *translate(const QImage &image);

    QString sourceText() const;
    QString resultText() const;
    QString status() const;
    int targetRow() const;
    TranslateBridge *bridge() const { return bridge_; }

    void setSourceText(const QString &text);
    void setTargetRow(int row);

    void retranslate();
    void copyResult();
    void copySource();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TranslateWindow();
    void recognize(const QImage &image);
    void recognized(const RecognizedText &result);
    void startTranslate();
    void translated(const std::optional<QString> &text,
                    const std::optional<TranslationError> &error, bool cut);

    QPlainTextEdit *sourceView_ = nullptr;
    QPlainTextEdit *resultView_ = nullptr;
    QLabel *status_ = nullptr;
    QComboBox *targetPop_ = nullptr;
    TranslateBridge *bridge_ = nullptr;
    QPushButton *defaultButton_ = nullptr;
    // Restarts on every edit of the source; the translation starts when it runs out.
    QTimer *editPause_ = nullptr;
    bool showingRecognized_ = false;
};

// Installs the offline translation service as the shared one and the translation window
// as the translate hand-off. Main thread, at start-up.
void installTranslation();

} // namespace vistrel
