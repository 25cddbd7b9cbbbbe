// The feedback form on a real X server: real windows and focus, the real clipboard (fed by
// xclip or by this process), keys typed through xdotool, and a real HTTP service on
// 127.0.0.1.

#include "feedback/FeedbackWindowController.h"
#include "feedback/VistrelFeedback.h"

#include "core/ExportFormat.h"
#include "core/Prefs.h"
#include "output/ClipboardImage.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vistrel;
using vistrel::test::TestHttpServer;
using vistrel::test::waitUntil;
using Lang = VistrelFeedback::Lang;

namespace {

// The key under which the form remembers the contact. Tests write it to prefill the field and read
// it to see whether a send stored anything.
const QString kContactKey = QString::fromLatin1(VistrelFeedback::contactDefaultsKey);
// Must equal the form's error colour exactly, because the tests compare colours for equality to
// tell an error from an ordinary line.
const QColor kRed(255, 59, 48);

// Looks the widget up in the current form on each call, so the helpers below keep working after
// one form has replaced another. The result is null when no form is open or no child has that name
// and type. Callers use it without a check, so they need an open form; a pointer kept from an
// earlier form must not be reused.
template <typename T> T *part(const char *name)
{
    FeedbackWindowController *form = FeedbackWindowController::current();
    if (!form)
        return nullptr;
    return form->window()->findChild<T *>(QString::fromLatin1(name));
}

QPlainTextEdit *textView()
{
    return part<QPlainTextEdit>("feedbackText");
}
QLineEdit *contactField()
{
    return part<QLineEdit>("feedbackContact");
}
QLabel *statusLabel()
{
    return part<QLabel>("feedbackStatus");
}
QPushButton *submitButton()
{
    return part<QPushButton>("feedbackSubmit");
}
QPushButton *pickButton()
{
    return part<QPushButton>("feedbackPick");
}
QWidget *thumbBox()
{
    return part<QWidget>("feedbackThumb");
}

// Reads the colour from the palette, so it sees a colour set there on the widget, which is how the
// tests recognise an error line.
QColor textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// A picture file in the test's folder.
QString pictureFile(const QString &name, QSize size = {320, 200})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&image).fillRect(10, 10, 50, 50, Qt::yellow);
    // The name may contain a subfolder, as in the dialog test below, but that folder has to exist
    // already.
    const QString path = vistrel::test::testRoot() + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path));
    return path;
}

// Presses keys in the focused X window, as a user would.
void typeKeys(const QStringList &keys)
{
    // Returns when xdotool has exited, not when the form has handled the keys. This process takes
    // them in while a later waitUntil runs the event loop, so callers wait for a visible effect.
    // The keys go to whichever window has the focus, which is why openForm waits for it.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

// Gives each test a server of its own, stored as the service address, and closes whatever form the
// test leaves open. Tests queue replies on the server, open a form through openForm and act on its
// widgets through the helpers above.
class FeedbackForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a port the base address would be useless, and each test would fail later in a
        // less obvious place.
        ASSERT_TRUE(server.port() != 0);
        PrefStore::shared().setValue(QString::fromLatin1(VistrelFeedback::baseURLKey),
                                     server.base());
    }

    void TearDown() override
    {
        // Closing comes first, and the wait lets the controller go away while the settings are
        // still in place. A form left open would otherwise be found as the current one by the next
        // test.
        if (FeedbackWindowController *form = FeedbackWindowController::current())
            form->window()->close();
        EXPECT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));
        // xclip was started to stay in the foreground and offer its data, so it does not end by
        // itself while it owns the clipboard.
        if (clipboardFeeder.state() != QProcess::NotRunning) {
            clipboardFeeder.kill();
            clipboardFeeder.waitForFinished();
        }
        PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::baseURLKey));
        // Removes a contact that a successful send has stored; the failure tests expect this key
        // to be undefined.
        PrefStore::shared().remove(kContactKey);
    }

    // Opens a form the way the status menu does and waits until it has the focus.
    FeedbackWindowController *openForm(const QString &lang = QStringLiteral("en"))
    {
        // Remembered so that the wait below cannot be satisfied by the form that was already open.
        FeedbackWindowController *before = FeedbackWindowController::current();
        VistrelFeedback::open(QStringLiteral("Vistrel"), QStringLiteral("1.4.0"), lang);
        const bool shown = waitUntil([&] {
            FeedbackWindowController *form = FeedbackWindowController::current();
            // Both the active window and the focus in the text field are needed before keys are
            // sent, as xdotool types into whatever has the focus at that moment.
            return form && form != before && form->window()->isActiveWindow() &&
                   textView()->hasFocus();
        });
        EXPECT_TRUE(shown);
        // Null when no form came up; the failed EXPECT above has been recorded by then, but the
        // test goes on.
        return FeedbackWindowController::current();
    }

    // Sets the clipboard from another program, so the form reads it through the X server.
    void feedClipboard(const QString &type, const QString &file)
    {
        // The file has to be set as the standard input before the process starts.
        clipboardFeeder.setStandardInputFile(file);
        // "-quiet" keeps xclip in the foreground, so the QProcess stays tied to the program that
        // owns the clipboard and killing it withdraws the data.
        clipboardFeeder.start(QStringLiteral("xclip"),
                              {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                               QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                               QStringLiteral("-i")});
        ASSERT_TRUE(clipboardFeeder.waitForStarted());
        // A started xclip does not own the clipboard yet. The paste may come only after this
        // process sees the type on offer, or it would read the earlier contents.
        ASSERT_TRUE(waitUntil([&] {
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            return mime && mime->formats().contains(type);
        }));
    }

    // Submits the form and waits for the report to reach the service.
    QJsonObject submitAndReceive()
    {
        // Counts from the requests already received, so the helper can be used more than once in a
        // test.
        const qsizetype before = server.requests().size();
        submitButton()->click();
        EXPECT_TRUE(waitUntil([&] { return server.requests().size() > before; }, 20000));
        // The wait above may have failed without ending the test, and last() must not be called on
        // an empty list. The result is then an empty object.
        if (server.requests().size() <= before)
            return {};
        // At this point the request has arrived, but the form may not have seen the answer. Tests
        // that look at the form afterwards wait for its own sign, such as the submit button
        // becoming enabled again.
        return QJsonDocument::fromJson(server.requests().last().body).object();
    }

    TestHttpServer server;
    QProcess clipboardFeeder;
};

} // namespace

TEST(FeedbackFormText, SubtitleNamesAppVersionAndSystem)
{
    struct Case {
        const char *app;
        const char *version;
        QString os;
        QString expected;
    };
    // Without a language argument the name Vistrel gets its Chinese form added, and another
    // program's name stays as it is. An empty version or system drops out together with its
    // separator. The last case shows the limit: 120 letters are cut to 100.
    const Case cases[] = {
        {"Vistrel", "1.4.0", QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
         QStringLiteral("Vistrel 维斯特 1.4.0 · Debian GNU/Linux 12 (bookworm)")},
        {"Vistrel", "", QStringLiteral("Fedora 40"), QStringLiteral("Vistrel 维斯特 · Fedora 40")},
        {"Other", "2.0", QString(), QStringLiteral("Other 2.0")},
        {"", "", QString(120, QLatin1Char('o')), QString(100, QLatin1Char('o'))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedbackWindowController::subtitle(QString::fromLatin1(c.app),
                                                     QString::fromLatin1(c.version), c.os),
                  c.expected)
            << c.app << " " << c.version;
    // The English and Japanese forms name the program as the About box does.
    for (const auto lang : {VistrelFeedback::Lang::en, VistrelFeedback::Lang::ja})
        EXPECT_EQ(FeedbackWindowController::subtitle(QStringLiteral("Vistrel"),
                                                     QStringLiteral("1.4.0"),
                                                     QStringLiteral("Fedora 40"), lang),
                  QStringLiteral("Vistrel 1.4.0 · Fedora 40"));
}

TEST_F(FeedbackForm, OpensOneFormAtATimeInItsLanguage)
{
    // Stored before the form opens, since the contact field is filled from it.
    PrefStore::shared().setValue(kContactKey, QStringLiteral("me@example.com"));
    // A QPointer becomes null when its object is deleted, so the test can later see that the first
    // controller is really gone and not merely replaced.
    QPointer<FeedbackWindowController> first = openForm(QStringLiteral("en"));
    ASSERT_TRUE(first);
    QWidget *window = first->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(window->width(), 460);
    EXPECT_GE(window->height(), 400);
    EXPECT_EQ(contactField()->text(), QStringLiteral("me@example.com"));
    EXPECT_EQ(contactField()->placeholderText(),
              QStringLiteral("Email / WeChat / phone, so we can reply"));
    // The tool tip is compared, as it must hold the complete line for the current system.
    EXPECT_EQ(part<QLabel>("feedbackSubtitle")->toolTip(),
              FeedbackWindowController::subtitle(QStringLiteral("Vistrel"), QStringLiteral("1.4.0"),
                                                 VistrelFeedback::osDescription(),
                                                 VistrelFeedback::Lang::en));
    EXPECT_FALSE(thumbBox()->isVisible());
    EXPECT_TRUE(statusLabel()->text().isEmpty());
    // Text left in the first form so that the empty field checked below proves the second form did
    // not take it over.
    textView()->setPlainText(QStringLiteral("unsent"));

    // A second form replaces the first, whose text is gone with it.
    openForm(QStringLiteral("ja-JP"));
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    ASSERT_TRUE(FeedbackWindowController::current());
    EXPECT_EQ(FeedbackWindowController::current()->lang(), Lang::ja);
    EXPECT_EQ(FeedbackWindowController::current()->window()->windowTitle(),
              QStringLiteral("フィードバックを送る"));
    EXPECT_TRUE(textView()->toPlainText().isEmpty());
    EXPECT_EQ(submitButton()->text(), QStringLiteral("送信"));
}

TEST_F(FeedbackForm, CounterCountsWhatTheUserSees)
{
    openForm();
    QLabel *counter = part<QLabel>("feedbackCounter");
    EXPECT_EQ(counter->text(), QStringLiteral("0 / 2000"));

    // The thumb with its skin tone counts as one character, then the blank, "o" and "k" make 4.
    // QString::size() would give 7.
    textView()->setPlainText(QStringLiteral("👍🏽 ok"));
    EXPECT_EQ(counter->text(), QStringLiteral("4 / 2000"));

    // A trailing line break is counted but does not make the text too long.
    textView()->setPlainText(QString(2000, QLatin1Char('x')) + QLatin1Char('\n'));
    EXPECT_EQ(counter->text(), QStringLiteral("2001 / 2000"));
    // The counter shows the raw 2001, but the limit is judged on the trimmed text, which has 2000
    // characters, so the number must not turn red.
    EXPECT_NE(textColor(counter), kRed);

    // The same count of 2001 as before, but now with no white space to trim, so here the text is
    // too long and the colour changes.
    textView()->setPlainText(QString(2001, QLatin1Char('x')));
    EXPECT_EQ(counter->text(), QStringLiteral("2001 / 2000"));
    EXPECT_EQ(textColor(counter), kRed);
}

TEST_F(FeedbackForm, ChecksTheFieldsBeforeSending)
{
    openForm(QStringLiteral("zh"));
    struct Case {
        QString text;
        QString contact;
        QString message;
        const char *focus; // the field that gets the focus, or nothing
    };
    // Each row breaks one rule and leaves the other field valid, so the message can come from that
    // rule alone. The too long text has no expected focus and is not checked for it. The form
    // refuses a contact of 101 characters, whereas the request itself would cut one to 100.
    const Case cases[] = {
        {QStringLiteral("  a  "), QString(), QStringLiteral("问题描述至少需要 2 个字"),
         "feedbackText"},
        {QString(2001, QLatin1Char('x')), QString(), QStringLiteral("问题描述最多 2000 个字"),
         nullptr},
        {QStringLiteral("正常的描述"), QString(101, QLatin1Char('c')),
         QStringLiteral("联系方式最多 100 个字"), "feedbackContact"},
    };
    for (const Case &c : cases) {
        textView()->setPlainText(c.text);
        contactField()->setText(c.contact);
        // Moves the focus away from the text fields first. Otherwise a field that still had it
        // from the round before would pass the focus check without the form doing anything.
        pickButton()->setFocus();
        submitButton()->click();
        EXPECT_EQ(statusLabel()->text(), c.message);
        EXPECT_EQ(textColor(statusLabel()), kRed);
        // A refused check has to leave the button usable, so that the user can correct the field
        // and try again.
        EXPECT_TRUE(submitButton()->isEnabled());
        if (c.focus) {
            EXPECT_TRUE(waitUntil([&] { return part<QWidget>(c.focus)->hasFocus(); })) << c.focus;
        }
    }
    // Checked once after all the rows: none of the refused reports may have reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FeedbackForm, SendsRemembersTheContactAndCloses)
{
    server.enqueue(TestHttpServer::json(R"({"ok":true,"id":17})", 200));
    FeedbackWindowController *form = openForm(QStringLiteral("en"));
    textView()->setPlainText(QStringLiteral("  Capture freezes on the right screen \n"));
    contactField()->setText(QStringLiteral("  me@example.com "));
    form->setImage(QUrl::fromLocalFile(pictureFile(QStringLiteral("attach.png"))));
    // The picture is prepared in the background, so setImage returns before there is anything to
    // send. Submitting without this wait would test something else.
    ASSERT_TRUE(waitUntil([&] { return thumbBox()->isVisible(); }));
    ASSERT_TRUE(form->imageDataURL());

    // The three checks after the click run before the event loop turns again, so the answer cannot
    // have been handled yet and the form is seen in its sending state.
    submitButton()->click();
    // Sending: nothing can be sent twice or re-picked until the service answers.
    EXPECT_FALSE(submitButton()->isEnabled());
    EXPECT_EQ(submitButton()->text(), QStringLiteral("Submitting…"));
    EXPECT_FALSE(pickButton()->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    const QJsonObject body = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("text")),
              QStringLiteral("Capture freezes on the right screen"));
    EXPECT_EQ(body.value(QStringLiteral("contact")), QStringLiteral("me@example.com"));
    EXPECT_EQ(body.value(QStringLiteral("lang")), QStringLiteral("en"));
    EXPECT_EQ(body.value(QStringLiteral("version")), QStringLiteral("1.4.0"));
    // The picture that was sent must be the very data URL the form holds. The form still exists
    // here; after the wait for its closing below, this pointer must not be used any more.
    EXPECT_EQ(body.value(QStringLiteral("image")), *form->imageDataURL());

    // Sent: thanks in green, the contact remembered, and the window closes by itself.
    ASSERT_TRUE(waitUntil([&] {
        return statusLabel()->text() == QStringLiteral("Received. Thank you for your feedback!");
    }));
    EXPECT_NE(textColor(statusLabel()), kRed);
    // After success the label returns to "Submit", but the button stays disabled, so the report
    // cannot go out again while the thanks are shown.
    EXPECT_FALSE(submitButton()->isEnabled());
    EXPECT_EQ(submitButton()->text(), QStringLiteral("Submit"));
    EXPECT_TRUE(pickButton()->isEnabled());
    // The stored contact is the trimmed one, without the blanks typed around it.
    EXPECT_EQ(PrefStore::shared().value(kContactKey), QStringLiteral("me@example.com"));
    EXPECT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));

    // A new form must start with the contact that the successful send stored.
    openForm();
    EXPECT_EQ(contactField()->text(), QStringLiteral("me@example.com"));
}

// A refused report leaves everything in place for another try; the service's words are
// shown as they stand, never as markup.
TEST_F(FeedbackForm, FailedSendKeepsTheReport)
{
    // Status 404 ends a send without trying another endpoint, so its error text is what the form
    // gets to show.
    server.enqueue(TestHttpServer::json(R"({"error":"<b>停机维护</b><img src=x>"})", 404));
    FeedbackWindowController *form = openForm(QStringLiteral("zh"));
    textView()->setPlainText(QStringLiteral("保存后文件是空的"));
    contactField()->setText(QStringLiteral("微信 abc"));
    form->setImage(QUrl::fromLocalFile(pictureFile(QStringLiteral("keep.png"))));
    ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));

    submitAndReceive();
    // The button becoming enabled again marks the end of the failed send. Before that, the status
    // line may not hold the service's words yet.
    ASSERT_TRUE(waitUntil([&] { return submitButton()->isEnabled(); }));
    EXPECT_EQ(statusLabel()->text(), QStringLiteral("<b>停机维护</b><img src=x>"));
    // A QLabel left to guess the format could take this text for markup and render it, picture tag
    // included. Plain text shows the characters as they are.
    EXPECT_EQ(statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(textColor(statusLabel()), kRed);
    EXPECT_EQ(submitButton()->text(), QStringLiteral("提交"));
    EXPECT_TRUE(pickButton()->isEnabled());
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("保存后文件是空的"));
    EXPECT_EQ(contactField()->text(), QStringLiteral("微信 abc"));
    EXPECT_TRUE(form->imageDataURL().has_value());
    EXPECT_TRUE(thumbBox()->isVisible());
    // The contact is remembered on success alone, so after a failure the key must not exist at
    // all.
    EXPECT_TRUE(PrefStore::shared().value(kContactKey).isUndefined());
    EXPECT_EQ(server.requests().size(), 1);
}

// A service that answers with pages of text: the form shows the start of it and stays on
// the screen with its buttons.
TEST_F(FeedbackForm, ALongServiceMessageKeepsTheFormOnTheScreen)
{
    // 20000 wide characters followed by 500 line breaks would make the label far taller than any
    // usual screen if the text were shown whole.
    server.enqueue(TestHttpServer::json(
        QJsonDocument(QJsonObject{{"error", QString(20000, u'长') + QString(500, u'\n')}}).toJson(),
        400));
    FeedbackWindowController *form = openForm(QStringLiteral("zh"));
    textView()->setPlainText(QStringLiteral("保存后文件是空的"));
    submitAndReceive();
    ASSERT_TRUE(waitUntil([&] { return submitButton()->isEnabled(); }));
    EXPECT_TRUE(statusLabel()->text().startsWith(QString(100, u'长')));
    // The limit plus one character for the ellipsis, the same bound as in the client test for long
    // messages.
    EXPECT_LE(statusLabel()->text().size(), VistrelFeedback::maxMessageLength + 1);
    const QRect screen = form->window()->screen()->availableGeometry();
    // The frame is measured, not just the content, since the title bar takes part of the screen as
    // well.
    EXPECT_LE(form->window()->frameGeometry().height(), screen.height());
    // The window manager places the grown window in its own time.
    const auto button = [&] {
        return QRect(submitButton()->mapToGlobal(QPoint(0, 0)), submitButton()->size());
    };
    EXPECT_TRUE(waitUntil([&] { return screen.contains(button()); }))
        << "the buttons stay on the screen: " << button().y() << " + " << button().height()
        << " in " << screen.y() << " + " << screen.height();
}

TEST_F(FeedbackForm, RemovedPictureIsNotSent)
{
    server.enqueue(TestHttpServer::json(R"({"ok":true})", 200));
    FeedbackWindowController *form = openForm();
    form->setImage(QUrl::fromLocalFile(pictureFile(QStringLiteral("removed.png"))));
    ASSERT_TRUE(waitUntil([&] { return thumbBox()->isVisible(); }));

    thumbBox()->findChild<QToolButton *>(QStringLiteral("feedbackRemove"))->click();
    // Checked without waiting: removing is expected to take effect within the click.
    EXPECT_FALSE(thumbBox()->isVisible());
    EXPECT_FALSE(form->imageDataURL());

    textView()->setPlainText(QStringLiteral("no picture"));
    const QJsonObject body = submitAndReceive();
    // The entry must be missing altogether, just as for a report that never had a picture.
    EXPECT_FALSE(body.contains(QStringLiteral("image")));
}

TEST_F(FeedbackForm, UnusablePictureKeepsThePreviousOne)
{
    FeedbackWindowController *form = openForm();
    form->setImage(QUrl::fromLocalFile(pictureFile(QStringLiteral("good.png"))));
    ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));
    // A copy of the first picture's data, to prove below that it is unchanged and not merely that
    // some picture is attached.
    const QString before = *form->imageDataURL();

    const QString broken = vistrel::test::testRoot() + QStringLiteral("/broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .png but the contents are no image, so the failure has to come from
    // decoding and not from the file name.
    file.write("this is not a picture");
    file.close();
    form->setImage(QUrl::fromLocalFile(broken));
    // The message is the sign that the second picture has been dealt with. The attached data is
    // compared only after that, because before it the old picture would be there in any case.
    ASSERT_TRUE(waitUntil([&] {
        return statusLabel()->text() ==
               QStringLiteral("Could not process this image. Try another one.");
    }));
    EXPECT_EQ(form->imageDataURL(), before);
    EXPECT_TRUE(thumbBox()->isVisible());
}

TEST_F(FeedbackForm, WithoutAServiceNothingIsSent)
{
    // Undoes the address stored by SetUp. It has to happen before the form opens, as the notice
    // and the disabled button are expected from the start.
    PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::baseURLKey));
    openForm();
    EXPECT_EQ(
        statusLabel()->text(),
        VistrelFeedback::message({VistrelFeedback::Failure::Kind::notConfigured, {}}, Lang::en));
    EXPECT_FALSE(statusLabel()->text().isEmpty());
    EXPECT_FALSE(submitButton()->isEnabled());
    textView()->setPlainText(QStringLiteral("anyone there?"));
    // setPlainText leaves the cursor at the start. Without this move the typed "x" would land in
    // front of the text and the wait for it at the end would fail.
    textView()->moveCursor(QTextCursor::End);
    // Keys are handled in order: once the "x" typed after Ctrl+Return is in, the shortcut
    // has had its chance.
    typeKeys({QStringLiteral("ctrl+Return"), QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([] { return textView()->toPlainText().endsWith(QLatin1Char('x')); }));
    // A send that had started would show "Submitting…" here, so the unchanged label proves that
    // the shortcut is held back like the button.
    EXPECT_EQ(submitButton()->text(), QStringLiteral("Submit"));
    EXPECT_FALSE(statusLabel()->text().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The reason the submit button is disabled stays in view whatever is done with the picture:
// attached, refused or removed.
TEST_F(FeedbackForm, WithoutAServiceTheNoticeStaysThroughPictureChanges)
{
    PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::baseURLKey));
    const QString broken = vistrel::test::testRoot() + QStringLiteral("/not a picture.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();
    const QString picture = pictureFile(QStringLiteral("attached.png"));
    // When this variable names a folder, the test also saves pictures of the form there. When it
    // is unset nothing is saved, and the checks are the same.
    const QByteArray pictures = qgetenv("VISTREL_SCREENSHOT_DIR");
    using Kind = VistrelFeedback::Failure::Kind;
    struct Case {
        const char *code;
        Lang lang;
    };
    for (const Case &c : {Case{"zh", Lang::zh}, Case{"en", Lang::en}, Case{"ja", Lang::ja}}) {
        SCOPED_TRACE(c.code);
        // Closes the form of the previous language first, so that each round begins with no form
        // and no picture.
        if (FeedbackWindowController *old = FeedbackWindowController::current()) {
            old->window()->close();
            ASSERT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));
        }
        FeedbackWindowController *form = openForm(QString::fromLatin1(c.code));
        const QString notice = VistrelFeedback::message({Kind::notConfigured, {}}, c.lang);
        const QString refused = VistrelFeedback::message({Kind::imageFail, {}}, c.lang);
        textView()->setPlainText(QStringLiteral("a report with a picture"));
        // Waits for the picture work to end and then checks text, colour, visibility and button
        // once. It relies on setImage marking the form as busy before it returns; otherwise the
        // check could see the state from before the change.
        const auto shows = [&](const QString &expected) {
            return waitUntil([&] { return !form->isPreparingImage(); }) &&
                   statusLabel()->text() == expected && textColor(statusLabel()) == kRed &&
                   statusLabel()->isVisible() && !submitButton()->isEnabled();
        };
        EXPECT_TRUE(shows(notice)) << statusLabel()->text().toStdString();

        form->setImage(QUrl::fromLocalFile(picture));
        ASSERT_TRUE(waitUntil([&] { return thumbBox()->isVisible(); }));
        EXPECT_TRUE(shows(notice)) << "attached: " << statusLabel()->text().toStdString();

        form->setImage(QUrl::fromLocalFile(broken));
        // Two lines are expected, the reason for the refusal and then the standing notice, so the
        // new message must not push the old one out.
        EXPECT_TRUE(shows(refused + QLatin1Char('\n') + notice))
            << "refused: " << statusLabel()->text().toStdString();
        // The picture attached before stays, since a refused one does not replace it.
        EXPECT_TRUE(thumbBox()->isVisible());
        if (!pictures.isEmpty())
            form->window()->grab().save(QString::fromLocal8Bit(pictures) +
                                        QStringLiteral("/feedback-no-service-%1.png").arg(c.code));

        thumbBox()->findChild<QToolButton *>(QStringLiteral("feedbackRemove"))->click();
        EXPECT_FALSE(thumbBox()->isVisible());
        // Attaches a picture after a refusal, so the check that follows also proves that the
        // refusal line has gone and the notice stands alone again.
        form->setImage(QUrl::fromLocalFile(picture));
        ASSERT_TRUE(waitUntil([&] { return thumbBox()->isVisible(); }));
        EXPECT_TRUE(shows(notice)) << "attached again: " << statusLabel()->text().toStdString();
        thumbBox()->findChild<QToolButton *>(QStringLiteral("feedbackRemove"))->click();
        EXPECT_TRUE(shows(notice)) << "removed: " << statusLabel()->text().toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The report may still reach the service after the window closed; nothing happens to the
// closed form then.
// The picture dialog starts where screenshots are saved, as opening an image does, and a
// picture chosen there is attached.
TEST_F(FeedbackForm, ThePictureDialogStartsInTheScreenshotsFolder)
{
    const QString shots = vistrel::test::testRoot() + QStringLiteral("/shots for feedback");
    ASSERT_TRUE(QDir().mkpath(shots));
    // The setting is shared by the process, so its present value is kept and put back later.
    const QString stored = Prefs::storedSaveDir();
    Prefs::setSaveDir(shots);
    FeedbackWindowController *form = openForm();
    pickButton()->click();
    QFileDialog *dialog = nullptr;
    // The dialog opens through the event loop and is a child of the form's window; finding it
    // there also shows that it belongs to this form.
    ASSERT_TRUE(waitUntil([&] {
        dialog = form->window()->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    }));
    // The dialog has already chosen its folder by now, so the setting can be restored before the
    // checks.
    Prefs::setSaveDir(stored);
    // Canonical paths are compared, so a symbolic link in the way to the test folder does not make
    // equal folders look different.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(shots).canonicalPath());
    const QString picture = pictureFile(QStringLiteral("shots for feedback/picked.png"));
    dialog->selectFile(picture);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs, just as its Open button would have it.
    static_cast<QDialog *>(dialog)->accept();
    EXPECT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));
}

// The program's own HEIC screenshots are listed in the picture dialog and attached, as
// "打开图片标注…" lists and reads them.
TEST_F(FeedbackForm, OurOwnHeicScreenshotsCanBeChosenAndAttached)
{
    const QString shots = vistrel::test::testRoot() + QStringLiteral("/heic shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    QImage shot(640, 400, QImage::Format_RGB32);
    shot.fill(QColor(40, 120, 200));
    // Colours the left half, columns 0 to 319, yellow and leaves the right half blue. The two
    // halves let the end of the test recognise the picture and notice one that is mirrored or
    // blank.
    QPainter(&shot).fillRect(0, 0, 320, 400, Qt::yellow);
    const EncodedImage heic = ExportFormat{ExportFormat::heic}.encode(shot, 0.9);
    // An encoder that fails is reported here with its own message, before the form is involved.
    ASSERT_TRUE(heic.ok()) << heic.error.toStdString();
    const QString path = shots + QStringLiteral("/Vistrel 2026-01-02 10.20.30.heic");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(heic.data);
    file.close();

    const QByteArray pictures = qgetenv("VISTREL_SCREENSHOT_DIR");
    const QString stored = Prefs::storedSaveDir();
    Prefs::setSaveDir(shots);
    for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("ja")}) {
        SCOPED_TRACE(lang.toStdString());
        if (FeedbackWindowController *old = FeedbackWindowController::current()) {
            old->window()->close();
            ASSERT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));
        }
        FeedbackWindowController *form = openForm(lang);
        pickButton()->click();
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = form->window()->findChild<QFileDialog *>();
            return dialog && dialog->isVisible();
        }));
        // The filter selected from the start has to list HEIC files, so that the user sees them
        // without switching to another filter.
        EXPECT_TRUE(dialog->selectedNameFilter().contains(QStringLiteral("*.heic")))
            << dialog->selectedNameFilter().toStdString();
        dialog->selectFile(path);
        if (!pictures.isEmpty())
            dialog->grab().save(QString::fromLocal8Bit(pictures) +
                                QStringLiteral("/feedback-pick-%1.png").arg(lang));
        static_cast<QDialog *>(dialog)->accept();
        // Decoding the HEIC file and encoding the JPEG happen in the background. The longer limit
        // allows for that, and the status line is printed in case the picture was refused.
        ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }, 20000))
            << statusLabel()->text().toStdString();
        EXPECT_TRUE(thumbBox()->isVisible());
        // What is sent is the picture: yellow on the left, blue on the right.
        const QString url = *form->imageDataURL();
        // The data URL holds the Base64 text after its comma, so everything up to the comma is
        // skipped. The format is named so that anything but a JPEG fails to load and leaves an
        // empty image.
        const QImage sent = QImage::fromData(
            QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1()), "JPEG");
        // At 640 x 400 the picture is expected to be sent in its full size, and the sample points
        // below depend on that.
        ASSERT_EQ(sent.size(), shot.size());
        // Both points lie 220 pixels from the border between the colours at column 320, clear of
        // any blur there. The bounds are loose because the picture has been through two lossy
        // formats: yellow starts as 255, 255, 0 and blue as 40, 120, 200.
        const QColor left = sent.pixelColor(100, 200);
        const QColor right = sent.pixelColor(540, 200);
        EXPECT_GT(left.red(), 200);
        EXPECT_LT(left.blue(), 80);
        EXPECT_LT(right.red(), 90);
        EXPECT_GT(right.blue(), 160);
        if (!pictures.isEmpty())
            form->window()->grab().save(QString::fromLocal8Bit(pictures) +
                                        QStringLiteral("/feedback-heic-%1.png").arg(lang));
    }
    Prefs::setSaveDir(stored);
}

TEST_F(FeedbackForm, ClosingWhileSendingIsHarmless)
{
    server.enqueue(TestHttpServer::json(R"({"ok":true})", 200));
    openForm();
    textView()->setPlainText(QStringLiteral("closing right away"));
    contactField()->setText(QStringLiteral("later@example.com"));
    submitButton()->click();
    // Closed directly after the click, with no turn of the event loop between, so the answer
    // cannot have been handled before the window goes.
    FeedbackWindowController::current()->window()->close();
    // The report must still arrive: closing the form does not withdraw what the user has
    // submitted.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));

    // A later send on the same service completes after the first one's answer was handled.
    server.enqueue(TestHttpServer::json(R"({"ok":true})", 200));
    bool done = false;
    VistrelFeedback::send(QStringLiteral("Vistrel"), QString(), QStringLiteral("second"), QString(),
                          std::nullopt, Lang::en,
                          [&](const VistrelFeedback::Outcome &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Although the service accepted the first report, the closed form must not store its contact
    // any more. The second send has no contact, so it could not have set this key.
    EXPECT_TRUE(PrefStore::shared().value(kContactKey).isUndefined());
    EXPECT_FALSE(FeedbackWindowController::current());
}

TEST_F(FeedbackForm, KeyboardSubmitsAndCancels)
{
    server.enqueue(TestHttpServer::json(R"({"ok":true})", 200));
    openForm();
    textView()->setPlainText(QStringLiteral("sent with the keyboard"));
    typeKeys({QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    // The form closes by itself after the thanks, so its closing shows that the keyboard send ran
    // through to success.
    EXPECT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));

    openForm();
    typeKeys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([] { return !FeedbackWindowController::current(); }));
    // Still the one request from the first form: Escape has closed the second without sending
    // anything.
    EXPECT_EQ(server.requests().size(), 1);
}

// The usual editing keys work in both text fields.
TEST_F(FeedbackForm, EditKeysCutCopyPasteAndSelectAll)
{
    openForm();
    textView()->setPlainText(QStringLiteral("复制这段 text"));
    typeKeys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    // The copy is confirmed before the cut is typed. Ctrl+X fills the clipboard too, so checking
    // once at the end would hide a copy that did nothing.
    ASSERT_TRUE(waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("复制这段 text"); }));
    // Works on the selection still in place from Ctrl+A, and the emptied field shows that all of
    // it was taken.
    typeKeys({QStringLiteral("ctrl+x")});
    ASSERT_TRUE(waitUntil([] { return textView()->toPlainText().isEmpty(); }));

    contactField()->setFocus();
    // The keys go to the focused widget, so the focus must have arrived before the paste is typed.
    ASSERT_TRUE(waitUntil([] { return contactField()->hasFocus(); }));
    typeKeys({QStringLiteral("ctrl+v")});
    EXPECT_TRUE(
        waitUntil([] { return contactField()->text() == QStringLiteral("复制这段 text"); }));
    // Pasting words must not start any picture work, even though the form looks at each paste for
    // a picture.
    EXPECT_FALSE(FeedbackWindowController::current()->isPreparingImage());
    EXPECT_FALSE(FeedbackWindowController::current()->imageDataURL());
}

// Ctrl+V takes a picture from the clipboard: a copied image file first (file managers also
// offer its path as text), then plain text is pasted as text, then image data.
TEST_F(FeedbackForm, PasteAttachesPicturesFromTheClipboard)
{
    FeedbackWindowController *form = openForm();

    // Image data from another program.
    feedClipboard(QStringLiteral("image/png"), pictureFile(QStringLiteral("clip.png"), {640, 480}));
    typeKeys({QStringLiteral("ctrl+v")});
    ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));
    EXPECT_TRUE(thumbBox()->isVisible());
    // An attached picture must not also leave text behind in the field.
    EXPECT_TRUE(textView()->toPlainText().isEmpty());
    form->clearImage();

    // Ctrl+Shift+V is not the picture paste (the "z" after it shows it was handled).
    typeKeys({QStringLiteral("ctrl+shift+v"), QStringLiteral("z")});
    // Exact equality matters here: the field holds the "z" and nothing else, so the shortcut
    // before it inserted nothing.
    ASSERT_TRUE(waitUntil([] { return textView()->toPlainText() == QStringLiteral("z"); }));
    EXPECT_FALSE(form->isPreparingImage());
    EXPECT_FALSE(form->imageDataURL());
    // Ends the other program's hold on the clipboard, so that the cases below see just what this
    // process puts there.
    clipboardFeeder.kill();
    clipboardFeeder.waitForFinished();

    struct Case {
        const char *name;
        bool withFile;
        bool withText;
        bool withImage;
        bool withOwnImage; // an image this program put on the clipboard
        bool attaches;     // else the text is pasted
    };
    // The rows fix the order of choice. A file wins over its path as text, and text wins over
    // image data beside it, so a copy from a document that offers both is pasted as words. An
    // image is taken when there is no text to prefer.
    const Case cases[] = {
        {"a copied file with its path as text", true, true, false, false, true},
        {"text beside image data", false, true, true, false, false},
        {"text alone", false, true, false, false, false},
        {"an image copied by this program", false, false, false, true, true},
    };
    const QString file = pictureFile(QStringLiteral("copied.png"));
    QFile png(file);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = png.readAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Picture and text are cleared in each round, because the waits below look for something
        // to appear and would otherwise be satisfied by the previous case.
        form->clearImage();
        textView()->clear();
        // What the program's own copy puts on the clipboard, or a plain mix of types.
        QMimeData *mime =
            c.withOwnImage ? new ClipboardImage(QImage::fromData(pngBytes)) : new QMimeData;
        if (c.withFile)
            mime->setUrls({QUrl::fromLocalFile(file)});
        // Beside a file the text is its path, as a file manager would offer it. Should the path be
        // pasted instead of the file being attached, the field would not be empty.
        if (c.withText)
            mime->setText(c.withFile ? file : QStringLiteral("pasted words"));
        if (c.withImage)
            mime->setData(QStringLiteral("image/png"), pngBytes);
        // The clipboard takes ownership of the object, which is why a new one is made on the heap
        // for each case and not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        typeKeys({QStringLiteral("ctrl+v")});
        if (c.attaches) {
            EXPECT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));
            EXPECT_TRUE(textView()->toPlainText().isEmpty());
        } else {
            // Waits for the words to arrive first. Once they are in, the paste has been handled,
            // and the absence of a picture below means something.
            EXPECT_TRUE(waitUntil([&] { return !textView()->toPlainText().isEmpty(); }));
            EXPECT_EQ(textView()->toPlainText(), QStringLiteral("pasted words"));
            EXPECT_FALSE(form->isPreparingImage());
            EXPECT_FALSE(form->imageDataURL());
        }
    }
}

// A picture dropped anywhere on the form is attached, also over the text fields; dropped
// text still goes into the field.
TEST_F(FeedbackForm, DroppedPicturesAreAttached)
{
    FeedbackWindowController *form = openForm();
    // A text edit is a scroll area and receives drops on its viewport, so events sent to the edit
    // itself would not follow the path of a real drop.
    QWidget *viewport = textView()->viewport();
    const QPoint inside = viewport->rect().center();

    // Delivers the two events directly, without a real drag between windows. sendEvent returns
    // after the event has been handled, so the mime data may live on the test's stack. True is
    // returned when the target accepted both; a drop on a target that refused the enter event
    // would not occur in a real drag.
    const auto drag = [&](QWidget *target, QMimeData *mime) {
        QDragEnterEvent enter(inside, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(inside), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted() && drop.isAccepted();
    };

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(pictureFile(QStringLiteral("dropped.png")))});
    // The path as text makes this the mix a file manager offers. The empty field checked below
    // shows that the file was taken and its path not inserted.
    files.setText(QStringLiteral("/some/path/dropped.png"));
    EXPECT_TRUE(drag(viewport, &files));
    ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));
    EXPECT_TRUE(textView()->toPlainText().isEmpty());

    form->clearImage();
    QMimeData data;
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Image data without a file or text, as when a picture is dragged out of another program.
    data.setImageData(image);
    EXPECT_TRUE(drag(form->window(), &data));
    ASSERT_TRUE(waitUntil([&] { return form->imageDataURL().has_value(); }));

    form->clearImage();
    QMimeData words;
    words.setText(QStringLiteral("dropped words"));
    // The result is not checked here; what counts is that the words reach the field through the
    // normal handling of the text edit.
    drag(viewport, &words);
    EXPECT_TRUE(waitUntil(
        [&] { return textView()->toPlainText().contains(QStringLiteral("dropped words")); }));
    EXPECT_FALSE(form->isPreparingImage());
    EXPECT_FALSE(form->imageDataURL());
}
