#pragma once

#include "feedback/VistrelFeedback.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vistrel {

class FeedbackThumbBox;

// The feedback form: a description, a contact and an optional picture, sent through
// VistrelFeedback. At most one form is open; it lives on the main thread and deletes itself
// when its window closes. Its texts come in its own three languages, chosen by `lang`.
//
// A picture comes from the pick button's file dialog, from Ctrl+V (a copied image file, else
// plain text is pasted as usual, else copied image data) or from a drop onto the form; it is
// converted off the main thread. The widgets carry object names ("feedbackText",
// "feedbackContact", "feedbackCounter", "feedbackStatus", "feedbackSubmit",
// "feedbackCancel", "feedbackPick", "feedbackThumb", "feedbackRemove", "feedbackSubtitle").
class FeedbackWindowController : public QObject {
    Q_OBJECT
public:
    // Closes the open form, if any, and shows a new one, active, with the focus in the text.
    static void present(const QString &app, const QString &version, VistrelFeedback::Lang lang);
    // The open form, or null.
    static FeedbackWindowController *current();

    ~FeedbackWindowController() override;

    QWidget *window() const;
    VistrelFeedback::Lang lang() const { return lang_; }
    const std::optional<QString> &imageDataURL() const { return imageDataURL_; }
    // True while a picture is being converted.
    bool isPreparingImage() const { return pendingJob_ != 0; }

    // The display name of an application identifier in the subtitle, in the form's
    // language.
    static QString displayName(const QString &app,
                               VistrelFeedback::Lang lang = VistrelFeedback::Lang::zh);
    // "name version · os", leaving out empty parts.
    static QString subtitle(const QString &app, const QString &version, const QString &os,
                            VistrelFeedback::Lang lang = VistrelFeedback::Lang::zh);

    // Attaches the picture in a file or in image bytes (converted off the main thread); an
    // unusable picture shows the picture failure and keeps the one attached before.
    void setImage(const QUrl &fileURL);
    void setImageData(const QByteArray &data);
    void pickImage();
    void clearImage();
    void cancelTapped();
    void submitTapped();
    void updateCounter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { editing, sending, sent };
    enum class Tone { secondary, failure, success };
    struct Prepared;

    FeedbackWindowController(const QString &app, const QString &version,
                             VistrelFeedback::Lang lang);
    void buildUI();
    void fitWindow();
    void applyState();
    void showStatus(const QString &message, Tone tone);
    void prepare(std::function<std::optional<QString>()> convert);
    void attachPrepared(const Prepared &prepared);
    bool attachImageData(const QMimeData *mime, bool ownData);
    bool pasteFromClipboard();
    bool handleDrag(QEvent *event);
    void finishSend(const VistrelFeedback::Outcome &outcome, const QString &contact);

    QString app_;
    QString version_;
    VistrelFeedback::Lang lang_;
    std::unique_ptr<QWidget> window_;
    QPlainTextEdit *textView_ = nullptr;
    QLabel *counterLabel_ = nullptr;
    QLineEdit *contactField_ = nullptr;
    QPushButton *pickButton_ = nullptr;
    FeedbackThumbBox *thumbContainer_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QPushButton *submitButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPointer<QFileDialog> fileDialog_;
    std::optional<QString> imageDataURL_;
    State state_ = State::editing;
    bool configured_ = false;
    quint64 jobCounter_ = 0;
    quint64 pendingJob_ = 0; // the conversion whose result is awaited, 0 when none

    static QPointer<FeedbackWindowController> current_;
};

} // namespace vistrel
