/*
 * Shows one feedback form at a time, gathers a description, a contact and a picture, and hands
 * them to VistrelFeedback::send(). present() closes an earlier form and builds a new one, which
 * deletes itself once its window closes. Pictures that are picked, pasted or dropped all end in
 * prepare(), which converts them off the main thread and passes the result to attachPrepared().
 * submitTapped() checks the lengths, and finishSend() takes the outcome. What the buttons allow
 * follows from state_, configured_ and the pending conversion, so applyState() has to run after a
 * change to one of these.
 */
#include "feedback/FeedbackWindowController.h"

#include "core/Background.h"
#include "core/Localization.h"
#include "core/PickFolder.h"
#include "core/PrefCodecs.h"
#include "core/Prefs.h"
#include "feedback/FeedbackText.h"
#include "hud/SymbolIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vistrel {

using Lang = VistrelFeedback::Lang;
using Kind = VistrelFeedback::Failure::Kind;

namespace {
constexpr int kWindowWidth = 460;
constexpr int kMinWindowHeight = 400;
} // namespace

// The rounded box that shows the attached picture, with its remove button in the corner.
class FeedbackThumbBox : public QWidget {
public:
    static constexpr QSize boxSize{96, 64};

    explicit FeedbackThumbBox(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(boxSize);
        removeButton_ = new QToolButton(this);
        removeButton_->setObjectName(QStringLiteral("feedbackRemove"));
        removeButton_->setAutoRaise(true);
        removeButton_->setFocusPolicy(Qt::NoFocus);
        removeButton_->setCursor(Qt::PointingHandCursor);
        // An 18 pixel square, 2 pixels from the top and right edges: its left side is at 96 - 2 -
        // 18 = 76.
        removeButton_->setGeometry(boxSize.width() - 2 - 18, 2, 18, 18);
        removeButton_->setIconSize(QSize(18, 18));
        removeButton_->setIcon(SymbolIcons::icon("xmark.circle.fill"_sym, 15).icon(Qt::white));
        removeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    }

    // A null image is allowed and leaves only the grey background, see paintEvent().
    void setImage(const QImage &image)
    {
        picture_ = image;
        update();
    }

    QToolButton *removeButton() const { return removeButton_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        painter.fillPath(clip, palette().color(QPalette::Mid));
        if (picture_.isNull())
            return;
        // Whole picture, proportions kept, centred.
        QSizeF fitted = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // A 288 by 162 thumbnail, for example, is drawn 96 by 54, which leaves 5 pixels of
        // background above and below it.
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, picture_);
    }

private:
    QToolButton *removeButton_ = nullptr;
    QImage picture_;
};

namespace {

enum class Role {
    title,
    description,
    required,
    contact,
    optional,
    contactPlaceholder,
    screenshot,
    pick,
    remove,
    pasteHint,
    cancel,
    submit,
    submitting,
    success,
};

struct FormText {
    Role role;
    const char *zh;
    const char *en;
    const char *ja;
};

// The form speaks the report's language, whatever the program's interface language is.
// clang-format off
const FormText formTexts[] = {
    {Role::title, "反馈问题", "Send Feedback", "フィードバックを送る"},
    {Role::description, "问题描述", "Description", "内容"},
    {Role::required, "必填", "Required", "必須"},
    {Role::contact, "联系方式", "Contact", "連絡先"},
    {Role::optional, "选填", "Optional", "任意"},
    {Role::contactPlaceholder, "邮箱 / 微信 / 手机，方便我们回复",
     "Email / WeChat / phone, so we can reply", "メール / WeChat / 電話番号（ご返信用）"},
    {Role::screenshot, "截图", "Screenshot", "スクリーンショット"},
    {Role::pick, "选择图片", "Choose image", "画像を選択"},
    {Role::remove, "移除截图", "Remove screenshot", "画像を削除"},
    {Role::pasteHint, "也可以直接粘贴截图（Ctrl+V）", "You can also paste a screenshot (Ctrl+V)",
     "スクリーンショットを貼り付けることもできます（Ctrl+V）"},
    {Role::cancel, "取消", "Cancel", "キャンセル"},
    {Role::submit, "提交", "Submit", "送信"},
    {Role::submitting, "提交中…", "Submitting…", "送信中…"},
    {Role::success, "已收到，谢谢你的反馈！", "Received. Thank you for your feedback!",
     "受け付けました。ご協力ありがとうございます！"},
};
// clang-format on

QString formText(Role role, Lang lang)
{
    // Rows are found by their role, not by position, so the table need not follow the order of the
    // enum. A role without a row yields an empty string.
    for (const FormText &row : formTexts) {
        if (row.role != role)
            continue;
        switch (lang) {
        case Lang::zh:
            return QString::fromUtf8(row.zh);
        case Lang::en:
            return QString::fromUtf8(row.en);
        case Lang::ja:
            return QString::fromUtf8(row.ja);
        }
    }
    return {};
}

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QWidget *widget)
{
    // Derived from the widget's own text colour, so it suits light and dark palettes alike.
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor failureColor()
{
    return QColor(255, 59, 48);
}

QColor successColor()
{
    return QColor(40, 167, 69);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Changes a copy of the widget's palette and sets it back, so the other colours stay. Labels
    // draw with WindowText, edit fields with Text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(systemFont(pixelSize, weight));
    return result;
}

QLabel *secondaryLabel(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *result = label(text, pixelSize, QFont::Normal, parent);
    // The colour is taken from the parent's palette once, here; it is not worked out again if that
    // palette changes later.
    setTextColor(result, secondaryColor(parent));
    return result;
}

// A header row: a label on the left and a note on the right.
QHBoxLayout *headerRow(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(left);
    row->addStretch(1);
    row->addWidget(right);
    return row;
}

// A local image file named in the clipboard or a drop, judged by its name so that nothing
// is read from disk on the main thread.
std::optional<QUrl> imageFileIn(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    // URLs that are not local are passed over, but the first local file decides: a web link
    // followed by a.png gives a.png, while notes.txt followed by a.png gives nothing.
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
        if (type.name().startsWith(QLatin1String("image/")))
            return url;
        return std::nullopt; // only the first file counts
    }
    return std::nullopt;
}

// Encoded image bytes offered by the clipboard or a drop: PNG first, then TIFF, then any
// other image type.
std::optional<QByteArray> imageBytesIn(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    QStringList preferred{QStringLiteral("image/png"), QStringLiteral("image/tiff")};
    for (const QString &format : formats) {
        if (format.startsWith(QLatin1String("image/")) && !preferred.contains(format))
            preferred << format;
    }
    for (const QString &format : preferred) {
        // PNG and TIFF head the list whether or not they are on offer, so each entry is checked
        // against the real formats first.
        if (!formats.contains(format))
            continue;
        // A format can be announced and still deliver no bytes; the next one is tried then.
        const QByteArray data = mime->data(format);
        if (!data.isEmpty())
            return data;
    }
    return std::nullopt;
}

// Looks at the announced types only and fetches no data, so handleDrag() can call it on every move
// of a drag.
bool hasImageType(const QMimeData *mime)
{
    if (!mime)
        return false;
    const QStringList formats = mime->formats();
    return mime->hasImage() ||
           std::any_of(formats.begin(), formats.end(), [](const QString &format) {
               return format.startsWith(QLatin1String("image/"));
           });
}

bool isPasteKey(const QKeyEvent *key)
{
    // Exactly Ctrl: Ctrl+Shift+V and Ctrl+Alt+V are left to the widgets.
    return key->key() == Qt::Key_V &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

// What a conversion hands back to the form. An empty dataURL means that the picture could not be
// converted; the thumbnail can be null even when dataURL is set. It is a QImage because a QPixmap
// belongs to the GUI thread.
struct FeedbackWindowController::Prepared {
    quint64 job = 0;
    std::optional<QString> dataURL;
    QImage thumbnail;
};

// Turns null by itself when the form is deleted, so nothing has to reset it.
QPointer<FeedbackWindowController> FeedbackWindowController::current_;

void FeedbackWindowController::present(const QString &app, const QString &version, Lang lang)
{
    // The close event reaches the old form's eventFilter(), which only schedules the deletion. The
    // old form therefore still exists while the new one is built, and its later end leaves
    // current_ alone, since current_ points to the new form by then.
    if (current_)
        current_->window()->close();
    auto *form = new FeedbackWindowController(app, version, lang);
    current_ = form;

    QWidget *window = form->window();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    form->textView_->setFocus(Qt::ActiveWindowFocusReason);
}

FeedbackWindowController *FeedbackWindowController::current()
{
    return current_.data();
}

FeedbackWindowController::FeedbackWindowController(const QString &app, const QString &version,
                                                   Lang lang)
    : app_(app), version_(version), lang_(lang)
{
    // With CustomizeWindowHint the window gets only the title and the close button asked for here,
    // with no buttons to minimise or maximise a window whose size is fixed.
    window_ =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(formText(Role::title, lang_));
    window_->setAcceptDrops(true);
    buildUI();
    // The filter sits on the application because keys and drags go to the child widget that has
    // the focus or lies under the pointer, not to the window. window_ has to exist by now:
    // eventFilter() uses it unchecked.
    qApp->installEventFilter(this);
}

FeedbackWindowController::~FeedbackWindowController()
{
    // Must come before the members are destroyed: taking down window_ sends events, and the filter
    // would otherwise see them with the form half gone.
    qApp->removeEventFilter(this);
}

QWidget *FeedbackWindowController::window() const
{
    return window_.get();
}

QString FeedbackWindowController::displayName(const QString &app, VistrelFeedback::Lang lang)
{
    // The Chinese name goes with the Chinese form only, as in the About box.
    if (app == QLatin1String("Vistrel") && lang == VistrelFeedback::Lang::zh)
        return QStringLiteral("Vistrel 维斯特");
    return app;
}

QString FeedbackWindowController::subtitle(const QString &app, const QString &version,
                                           const QString &os, VistrelFeedback::Lang lang)
{
    // Empty parts are dropped before joining, so no separator is left dangling: "Vistrel", "1.2"
    // and "Linux" give "Vistrel 1.2 · Linux" in the English form, and without a version "Vistrel ·
    // Linux".
    const auto join = [](const QStringList &parts, const QString &separator) {
        QStringList kept;
        for (const QString &part : parts) {
            if (!part.isEmpty())
                kept << part;
        }
        return kept.join(separator);
    };
    const QString name = join({displayName(app, lang), version}, QStringLiteral(" "));
    return join({name, firstCharacters(os, VistrelFeedback::maxOSLength)}, QStringLiteral(" · "));
}

// The order matters in places: updateCounter() needs textView_ and counterLabel_, while
// showStatus(), applyState() and fitWindow() need the status line, the buttons and the finished
// layout. The widgets are children of the window and go with it.
void FeedbackWindowController::buildUI()
{
    QWidget *w = window_.get();
    auto *stack = new QVBoxLayout(w);
    stack->setContentsMargins(20, 18, 20, 16);
    stack->setSpacing(0);

    QLabel *heading = label(formText(Role::title, lang_), 15, QFont::DemiBold, w);
    stack->addWidget(heading);
    stack->addSpacing(8);

    const QString subtitleText = subtitle(app_, version_, VistrelFeedback::osDescription(), lang_);
    // Created empty because the label's own font is needed to measure the text. The 40 pixels
    // taken off the width below are the two side margins of 20; the tooltip keeps the uncut text.
    QLabel *subtitleLabel = secondaryLabel(QString(), 12, w);
    subtitleLabel->setObjectName(QStringLiteral("feedbackSubtitle"));
    // The window has a fixed width: cut a long line at its end.
    subtitleLabel->setText(QFontMetrics(subtitleLabel->font())
                               .elidedText(subtitleText, Qt::ElideRight, kWindowWidth - 40));
    subtitleLabel->setToolTip(subtitleText);
    stack->addWidget(subtitleLabel);
    stack->addSpacing(14);

    const QString descriptionText = formText(Role::description, lang_);
    QLabel *descriptionLabel =
        label(descriptionText + QStringLiteral("  ·  ") + formText(Role::required, lang_), 13,
              QFont::Medium, w);
    counterLabel_ = secondaryLabel(QString(), 12, w);
    counterLabel_->setObjectName(QStringLiteral("feedbackCounter"));
    stack->addLayout(headerRow(descriptionLabel, counterLabel_));
    stack->addSpacing(8);

    textView_ = new QPlainTextEdit(w);
    textView_->setObjectName(QStringLiteral("feedbackText"));
    textView_->setFont(systemFont(13));
    textView_->setFixedHeight(110);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setAccessibleName(descriptionText);
    connect(textView_, &QPlainTextEdit::textChanged, this,
            &FeedbackWindowController::updateCounter);
    stack->addWidget(textView_);
    stack->addSpacing(12);
    // The empty editor has not sent textChanged yet, so the first count is written by hand.
    updateCounter();

    stack->addLayout(headerRow(label(formText(Role::contact, lang_), 13, QFont::Medium, w),
                               secondaryLabel(formText(Role::optional, lang_), 12, w)));
    stack->addSpacing(8);

    contactField_ = new QLineEdit(w);
    contactField_->setObjectName(QStringLiteral("feedbackContact"));
    contactField_->setFont(systemFont(13));
    contactField_->setPlaceholderText(formText(Role::contactPlaceholder, lang_));
    // The contact that finishSend() stored after the last report that went through; the field
    // stays empty when there is none.
    contactField_->setText(typedText(PrefStore::shared().value(
                                         QString::fromLatin1(VistrelFeedback::contactDefaultsKey)))
                               .value_or(QString()));
    // Shows a long contact from its beginning rather than from its end.
    contactField_->setCursorPosition(0);
    contactField_->setAccessibleName(formText(Role::contact, lang_));
    stack->addWidget(contactField_);
    stack->addSpacing(12);

    stack->addLayout(headerRow(label(formText(Role::screenshot, lang_), 13, QFont::Medium, w),
                               secondaryLabel(formText(Role::optional, lang_), 12, w)));
    stack->addSpacing(8);

    auto *pictureRow = new QHBoxLayout;
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->setSpacing(10);
    // The row keeps the thumbnail's height whether or not a picture is shown.
    pictureRow->addStrut(FeedbackThumbBox::boxSize.height());
    pickButton_ = new QPushButton(menuTitle(formText(Role::pick, lang_)), w);
    pickButton_->setObjectName(QStringLiteral("feedbackPick"));
    connect(pickButton_, &QPushButton::clicked, this, &FeedbackWindowController::pickImage);
    thumbContainer_ = new FeedbackThumbBox(w);
    thumbContainer_->setObjectName(QStringLiteral("feedbackThumb"));
    thumbContainer_->removeButton()->setToolTip(formText(Role::remove, lang_));
    thumbContainer_->removeButton()->setAccessibleName(formText(Role::remove, lang_));
    connect(thumbContainer_->removeButton(), &QToolButton::clicked, this,
            &FeedbackWindowController::clearImage);
    // Hidden until attachPrepared() has a picture to show; clearImage() hides it again.
    thumbContainer_->hide();
    QLabel *hint = secondaryLabel(formText(Role::pasteHint, lang_), 12, w);
    hint->setWordWrap(true);
    pictureRow->addWidget(pickButton_, 0, Qt::AlignVCenter);
    pictureRow->addWidget(thumbContainer_, 0, Qt::AlignVCenter);
    pictureRow->addWidget(hint, 1, Qt::AlignVCenter);
    stack->addLayout(pictureRow);
    stack->addSpacing(14);

    statusLabel_ = label(QString(), 13, QFont::Normal, w);
    statusLabel_->setObjectName(QStringLiteral("feedbackStatus"));
    // The service's own message is shown as it stands, never read as markup.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    stack->addWidget(statusLabel_);
    stack->addSpacing(8);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    buttonRow->addStretch(1);
    cancelButton_ = new QPushButton(menuTitle(formText(Role::cancel, lang_)), w);
    cancelButton_->setObjectName(QStringLiteral("feedbackCancel"));
    cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelButton_, &QPushButton::clicked, this, &FeedbackWindowController::cancelTapped);
    submitButton_ = new QPushButton(menuTitle(formText(Role::submit, lang_)), w);
    submitButton_->setObjectName(QStringLiteral("feedbackSubmit"));
    submitButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Return and the keypad's Enter are different keys to Qt, and setShortcut() holds one sequence
    // only, so the keypad gets a shortcut of its own. animateClick() does nothing while the button
    // is disabled, so both keys obey applyState().
    auto *submitOnEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), w);
    connect(submitOnEnter, &QShortcut::activated, submitButton_, &QPushButton::animateClick);
    connect(submitButton_, &QPushButton::clicked, this, &FeedbackWindowController::submitTapped);
    for (QPushButton *button : {pickButton_, cancelButton_, submitButton_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttonRow->addWidget(cancelButton_);
    buttonRow->addWidget(submitButton_);
    stack->addLayout(buttonRow);

    // Without a service to send to, say so at once rather than after the user has typed.
    configured_ = VistrelFeedback::isConfigured();
    if (!configured_)
        showStatus(QString(), Tone::failure);
    applyState();
    fitWindow();
}

namespace {
// Room left for the frame and the panels when the window is as tall as its screen.
constexpr int kScreenMargin = 80;
} // namespace

void FeedbackWindowController::fitWindow()
{
    // Fixed width; tall enough for everything, a long status message included.
    QLayout *stack = window_->layout();
    // Brings the layout up to date first; the heights asked for next would otherwise miss a text
    // that has just changed.
    stack->activate();
    // The labels that wrap make the height depend on the width, so it is asked for at the one
    // width the window ever has.
    const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(kWindowWidth)
                                                  : stack->totalSizeHint().height();
    // Never taller than the screen it is on, whatever the message.
    const QScreen *screen = window_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // With 1040 pixels available the height lies between 400 and 960: a content of 350 gives 400,
    // one of 1200 gives 960. On a very low screen the minimum wins over the margin.
    const int most = screen ? std::max(kMinWindowHeight, area.height() - kScreenMargin) : height;
    window_->setFixedSize(kWindowWidth, std::clamp(height, kMinWindowHeight, most));
    // A window that grew downwards moves up to keep its buttons on the screen.
    if (screen && window_->isVisible()) {
        const QRect frame = window_->frameGeometry();
        // A frame that ends at 1069 on an area that ends at 1039 moves up by 30, but never above
        // the top of the area, where the title bar would be lost. Before the window is shown this
        // is not needed, as present() centres it.
        const int overshoot = frame.bottom() - area.bottom();
        if (overshoot > 0)
            window_->move(window_->x(), std::max(area.top(), window_->y() - overshoot));
    }
}

void FeedbackWindowController::updateCounter()
{
    // The number shown counts the whole text, but the colour goes by the trimmed text, which is
    // what submitTapped() checks. Spaces at the end can thus push the number over the limit
    // without turning it red.
    const QString full = textView_->toPlainText();
    counterLabel_->setText(
        QStringLiteral("%1 / %2").arg(characterCount(full)).arg(VistrelFeedback::maxTextLength));
    const bool tooLong = characterCount(trimmedText(full)) > VistrelFeedback::maxTextLength;
    setTextColor(counterLabel_, tooLong ? failureColor() : secondaryColor(window_.get()));
}

// Derives the buttons afresh from the current state instead of tracking changes. While a report is
// being sent the text fields stay editable, since submitTapped() has already copied their
// contents.
void FeedbackWindowController::applyState()
{
    const bool sending = state_ == State::sending;
    submitButton_->setText(menuTitle(formText(sending ? Role::submitting : Role::submit, lang_)));
    // A picture still being converted would be missing from the report: wait for it.
    submitButton_->setEnabled(state_ == State::editing && configured_ && !isPreparingImage());
    pickButton_->setEnabled(!sending);
}

void FeedbackWindowController::showStatus(const QString &message, Tone tone)
{
    // Without a service the submit button stays disabled: its reason stays in view, below
    // whatever else the line has to say.
    QString shown = message;
    // An empty message gives the notice alone, another message gets the notice on a line below it,
    // and the notice itself is not repeated. The tone becomes failure whatever the caller asked
    // for.
    if (!configured_) {
        const QString notice = VistrelFeedback::message({Kind::notConfigured, {}}, lang_);
        if (shown != notice)
            shown = shown.isEmpty() ? notice : shown + QLatin1Char('\n') + notice;
        tone = Tone::failure;
    }
    // Compared before the text is set: only a new text can change the height, so a repeated
    // message does not resize or move the window.
    const bool resize = statusLabel_->text() != shown;
    statusLabel_->setText(shown);
    if (resize)
        fitWindow();
    switch (tone) {
    case Tone::secondary:
        setTextColor(statusLabel_, secondaryColor(window_.get()));
        break;
    case Tone::failure:
        setTextColor(statusLabel_, failureColor());
        break;
    case Tone::success:
        setTextColor(statusLabel_, successColor());
        break;
    }
}

void FeedbackWindowController::setImage(const QUrl &fileURL)
{
    // The URL is captured by value because the conversion runs after this call has returned.
    prepare([fileURL] { return VistrelFeedback::prepareImage(fileURL); });
}

void FeedbackWindowController::setImageData(const QByteArray &data)
{
    prepare([data] { return VistrelFeedback::prepareImage(data); });
}

void FeedbackWindowController::prepare(std::function<std::optional<QString>()> convert)
{
    // Only the newest request counts: a slower, older conversion finishing later is dropped.
    const quint64 job = ++jobCounter_;
    // If picture A starts as job 1 and B as job 2 before A is done, pendingJob_ is 2 and
    // attachPrepared() ignores A's result, whichever ends first. A value of 0 means that no result
    // is awaited.
    pendingJob_ = job;
    applyState();
    // Three times the box, 288 by 192, so the thumbnail still has enough pixels on a display
    // scaled up to threefold.
    const QSize thumbPixels = FeedbackThumbBox::boxSize * 3;
    // Captures values only and never the form, because the form can be closed while the conversion
    // is still running.
    auto prepare = [job, convert = std::move(convert), thumbPixels] {
        Prepared prepared;
        prepared.job = job;
        prepared.dataURL = convert();
        if (prepared.dataURL) {
            // The payload follows the comma of "data:image/jpeg;base64,". Decoding it again makes
            // the box show the very JPEG that will be sent, compression and white background
            // included.
            const qsizetype comma = prepared.dataURL->indexOf(QLatin1Char(','));
            const QByteArray jpeg =
                QByteArray::fromBase64(prepared.dataURL->mid(comma + 1).toLatin1());
            QImage image;
            if (image.loadFromData(jpeg, "JPEG"))
                prepared.thumbnail =
                    image.scaled(thumbPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return prepared;
    };
    // The second function touches widgets and members, so it belongs on the main thread, unlike
    // the conversion itself.
    runThen(this, std::move(prepare),
            [this](const Prepared &prepared) { attachPrepared(prepared); });
}

void FeedbackWindowController::attachPrepared(const Prepared &prepared)
{
    // Drops a result that a newer request has overtaken, and also one whose picture clearImage()
    // has since called off by setting pendingJob_ to 0.
    if (prepared.job != pendingJob_)
        return;
    pendingJob_ = 0;
    if (prepared.dataURL) {
        imageDataURL_ = prepared.dataURL;
        thumbContainer_->setImage(prepared.thumbnail);
        thumbContainer_->show();
        showStatus(QString(), Tone::secondary);
    } else {
        // An earlier picture stays attached when its replacement fails: neither imageDataURL_ nor
        // the thumbnail is touched here.
        showStatus(VistrelFeedback::message({Kind::imageFail, {}}, lang_), Tone::failure);
    }
    // Needed on both paths: the submit button was disabled for the conversion and becomes
    // available again here.
    applyState();
}

void FeedbackWindowController::pickImage()
{
    // The dialog does not block the form, so the button can be clicked again while it is open; it
    // is then brought forward instead of opening a second one.
    if (fileDialog_) {
        fileDialog_->raise();
        fileDialog_->activateWindow();
        return;
    }
    // Where screenshots are, as when an image is opened for annotation.
    auto *dialog = new QFileDialog(window_.get(), formText(Role::pick, lang_), imagePickFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Every picture the program reads at once, its own HEIC screenshots included, rather
    // than one type at a time.
    dialog->setNameFilter(formText(Role::screenshot, lang_) + QStringLiteral(" (") +
                          readableImagePatterns().join(QLatin1Char(' ')) + QLatin1Char(')'));
    // Sent only when a file is chosen, so cancelling the dialog leaves the current picture as it
    // is.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString &path) { setImage(QUrl::fromLocalFile(path)); });
    fileDialog_ = dialog;
    dialog->show();
}

void FeedbackWindowController::clearImage()
{
    imageDataURL_.reset();
    // Without this a conversion still under way would bring a picture back after the user had
    // removed it.
    pendingJob_ = 0;
    thumbContainer_->setImage({});
    thumbContainer_->hide();
    applyState();
}

void FeedbackWindowController::cancelTapped()
{
    // Takes the same way out as the title bar's button: the close event makes eventFilter() delete
    // the form.
    window_->close();
}

void FeedbackWindowController::submitTapped()
{
    if (state_ != State::editing || !submitButton_->isEnabled())
        return;
    // The trimmed text is both what is measured and what is sent. The checks stop at the first
    // failure, so one message is shown at a time, and nothing has changed state yet.
    const QString text = trimmedText(textView_->toPlainText());
    const qsizetype length = characterCount(text);
    if (length < VistrelFeedback::minTextLength) {
        showStatus(VistrelFeedback::message({Kind::tooShort, {}}, lang_), Tone::failure);
        textView_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (length > VistrelFeedback::maxTextLength) {
        showStatus(VistrelFeedback::message({Kind::tooLong, {}}, lang_), Tone::failure);
        return;
    }
    const QString contact = trimmedText(contactField_->text());
    if (characterCount(contact) > VistrelFeedback::maxContactLength) {
        showStatus(VistrelFeedback::message({Kind::contactLong, {}}, lang_), Tone::failure);
        contactField_->setFocus(Qt::OtherFocusReason);
        return;
    }

    showStatus(QString(), Tone::secondary);
    // Set before send() is called, so that a second click or shortcut finds the button disabled.
    state_ = State::sending;
    applyState();

    // The form may be closed while the report is on its way. The report is not called off then;
    // its outcome merely finds no form to tell.
    QPointer<FeedbackWindowController> self(this);
    VistrelFeedback::send(app_, version_, text, contact, imageDataURL_, lang_,
                          [self, contact](const VistrelFeedback::Outcome &outcome) {
                              // Failed checks complete at once, inside this call: finish from the
                              // event loop.
                              QMetaObject::invokeMethod(
                                  qApp,
                                  [self, contact, outcome] {
                                      // Tested here, in the queued call on the application's
                                      // thread, where the form lives and is deleted, so it cannot
                                      // vanish between the test and the call. The call is posted
                                      // to qApp because the form may no longer exist to receive
                                      // it.
                                      if (self)
                                          self->finishSend(outcome, contact);
                                  },
                                  Qt::QueuedConnection);
                          });
}

void FeedbackWindowController::finishSend(const VistrelFeedback::Outcome &outcome,
                                          const QString &contact)
{
    if (!outcome.ok()) {
        // Back to editing with text, contact and picture untouched, so the user can correct
        // something or simply submit again.
        state_ = State::editing;
        applyState();
        showStatus(VistrelFeedback::message(*outcome.failure, lang_), Tone::failure);
        return;
    }
    // Remembered only after a success, and as it was at submission, not as the field reads now. An
    // empty contact replaces the one stored earlier, so a cleared field stays clear next time.
    PrefStore::shared().setValue(QString::fromLatin1(VistrelFeedback::contactDefaultsKey), contact);
    state_ = State::sent;
    applyState();
    showStatus(formText(Role::success, lang_), Tone::success);
    // Leaves the thanks readable for 1.6 seconds. With this form as its context, the timer does
    // not fire if the user has closed the form and it is already deleted.
    QTimer::singleShot(1600, this, [this] { window_->close(); });
}

// Returns whether there was a picture to take, not whether it can be converted; a failed
// conversion is reported later by attachPrepared().
bool FeedbackWindowController::attachImageData(const QMimeData *mime, bool ownData)
{
    if (!mime)
        return false;
    // Data this program offers itself holds the image already decoded: take it as it is,
    // rather than have it encoded on this thread. Other programs' data is taken as the bytes
    // they send, decoded off this thread.
    const auto bytes = ownData && mime->hasImage() ? std::nullopt : imageBytesIn(mime);
    if (bytes) {
        setImageData(*bytes);
        return true;
    }
    // Reached for the program's own images and for data that offers no usable bytes. Without an
    // image in the data the cast gives a null image, and nothing is attached.
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return false;
    // The lambda holds its own QImage, which shares the pixels, and the PNG is written off the
    // main thread. From there the picture takes the same route as bytes from other programs.
    prepare([image] {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, QByteArrayLiteral("png"));
        writer.setCompression(1); // stored, not deflated: it is read back at once
        if (!writer.write(image))
            return std::optional<QString>();
        return VistrelFeedback::prepareImage(encoded);
    });
    return true;
}

// The result decides who handles the key: true makes eventFilter() swallow it, false lets the
// focused field paste. A file comes first, then text, then image data, so a copy that offers both
// text and an image is pasted as text.
bool FeedbackWindowController::pasteFromClipboard()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    // A copied file also comes with its path as text; the picture is what the user means.
    if (const auto file = imageFileIn(mime)) {
        setImage(*file);
        return true;
    }
    if (mime->hasText())
        return false; // the focused field pastes the text
    return attachImageData(mime, QGuiApplication::clipboard()->ownsClipboard());
}

bool FeedbackWindowController::handleDrag(QEvent *event)
{
    // One cast serves all three events, as the drag enter and drag move events derive from
    // QDropEvent.
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *mime = drop->mimeData();
    const auto file = imageFileIn(mime);
    // While the drag moves only the offered types are looked at; the data is fetched once,
    // at the drop.
    if (!file && !hasImageType(mime))
        return false; // text goes to the field under the pointer as usual
    // Enter and move events have to be accepted too, or the drop would never be delivered.
    // Returning true afterwards keeps the text fields from handling the event as well.
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        if (file)
            setImage(*file);
        else
            attachImageData(mime, drop->source() != nullptr);
    }
    return true;
}

bool FeedbackWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application's main thread, so the types of no interest
    // are turned away before anything else is looked up.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::DragEnter && type != QEvent::DragMove &&
        type != QEvent::Drop && type != QEvent::Close)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *form = window_.get();
    // isAncestorOf() counts only widgets within the same window, so the file dialog keeps its own
    // keys, drops and close event although it is a child of the form.
    if (!widget || (widget != form && !form->isAncestorOf(widget)))
        return false;

    switch (type) {
    case QEvent::KeyPress:
        if (form->isActiveWindow() && isPasteKey(static_cast<QKeyEvent *>(event)))
            return pasteFromClipboard();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return handleDrag(event);
    case QEvent::Close:
        // Deletion has to wait for the event loop: this object owns the window that is handling
        // the close event right now. Returning false lets the window go on closing.
        if (widget == form)
            deleteLater();
        return false;
    default:
        return false;
    }
}

} // namespace vistrel
