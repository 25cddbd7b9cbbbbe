/*
 * Drives the translation window from an image to its status line, result text and clipboard. A
 * window opens on a rendered or blank picture, recognition fills the source, and a translation
 * into the current target follows if the engine offers the pair. The fixture installs real
 * recognition and translation engines as shared services; tests that need a broken or scripted
 * engine replace them before opening their window. Much of the work finishes later, so tests wait
 * on the status, the result or the bridge's counters, while checks made right after a call assert
 * what that call did before returning.
 */
#include "translate/TranslateWindow.h"

#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "output/Toast.h"
#include "platform/OfflineTranslator.h"
#include "platform/TesseractRecognizer.h"
#include "support/FakeRecognizer.h"
#include "support/OpenWindows.h"
#include "support/RenderedText.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"
#include "translate/TranslateBridge.h"
#include "translate/TranslateRules.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Positions in the window's target list, as setTargetRow takes them. They have to follow any
// reordering of that list.
constexpr int kSimplifiedRow = 0;
constexpr int kEnglishRow = 1;
constexpr int kSpanishRow = 7;
constexpr int kTraditionalRow = 4;

class TranslateWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services go in before a test opens its window, since recognition begins as soon as
        // the window is made.
        TextRecognizer::setShared(std::make_shared<TesseractRecognizer>());
        TranslationService::setShared(std::make_shared<OfflineTranslator>());
    }
    void TearDown() override
    {
        // Windows are closed while the engines are still installed, and only then are the engines
        // taken away.
        for (TranslateWindow *window : test::shownWindows<TranslateWindow>())
            window->close();
        // This also drops a service that a test body installed for itself, so such a test hands
        // nothing on to the next one.
        TextRecognizer::setShared(nullptr);
        TranslationService::setShared(nullptr);
    }

    // Compares the whole status text, so it suits states that last. A passing one such as "翻译中…"
    // could be gone before the condition is looked at again.
    static bool waitForStatus(TranslateWindow *window, const QString &status)
    {
        return test::waitUntil([&] { return window->status() == status; }, 30000);
    }
    // Takes the Chinese language names as UTF-8, puts each into the current language and fills
    // them in order: "英文" and "中文" give "本机没有从英文到中文的离线翻译" when the interface is Chinese.
    static QString unavailable(const char *source, const char *target)
    {
        return LF(QStringLiteral("本机没有从%@到%@的离线翻译"),
                  {L(QString::fromUtf8(source)), L(QString::fromUtf8(target))});
    }
    // Looked up at each call, so it follows the language that is current at that moment.
    static QString done() { return L(QStringLiteral("翻译完成（本机离线翻译）")); }
};

TEST_F(TranslateWindowTest, englishToSpanishThroughApertium)
{
    TranslateWindow *window = TranslateWindow::translate(
        test::renderedText({QStringLiteral("The cat is black and the window is open.")},
                           QStringLiteral("Noto Sans CJK SC"), 15));
    // No events have run since the window was made, so this shows that recognition does not block
    // the call that opens it.
    EXPECT_EQ(window->status(), L(QStringLiteral("识别中…")));
    // English goes to Chinese by default, which no engine here translates.
    ASSERT_TRUE(waitForStatus(window, unavailable("英文", "中文")))
        << window->status().toStdString();
    EXPECT_EQ(window->targetRow(), 0);
    EXPECT_TRUE(window->sourceText().contains(QStringLiteral("window is open")));
    // A pair the engine does not offer is turned down before the bridge starts a run, so the
    // counter stays at zero.
    EXPECT_EQ(window->bridge()->runs(), 0);

    window->setTargetRow(kSpanishRow);
    // The change of target starts the translation inside the call; the status has moved on before
    // any event is handled.
    EXPECT_EQ(window->status(), L(QStringLiteral("翻译中…")));
    ASSERT_TRUE(waitForStatus(window, done())) << window->status().toStdString();
    // One word from each half of the sentence is enough to show that all of it was translated,
    // without fixing the engine's exact wording.
    EXPECT_TRUE(window->resultText().contains(QStringLiteral("gato")))
        << window->resultText().toStdString();
    EXPECT_TRUE(window->resultText().contains(QStringLiteral("ventana")))
        << window->resultText().toStdString();

    window->copyResult();
    EXPECT_EQ(QApplication::clipboard()->text(), window->resultText());
}

TEST_F(TranslateWindowTest, simplifiedToTraditionalThroughOpenCC)
{
    TranslateWindow *window = TranslateWindow::translate(test::renderedText(
        {QStringLiteral("这个软件会自动保存设置")}, QStringLiteral("Noto Sans CJK SC"), 16));
    // Chinese goes to English by default: unavailable here, and said so.
    ASSERT_TRUE(waitForStatus(window, unavailable("中文", "英文")))
        << window->status().toStdString();
    EXPECT_EQ(window->targetRow(), 1);

    window->setTargetRow(kTraditionalRow);
    ASSERT_TRUE(waitForStatus(window, done())) << window->status().toStdString();
    // The conversion goes by words and not only by characters: 软件 becomes 軟體, 保存 becomes 儲存 and 设置
    // becomes 設定. A plain change of character forms would fail here.
    EXPECT_EQ(window->resultText(), QStringLiteral("這個軟體會自動儲存設定"));

    // A source that already is Traditional Chinese is refused; the translation of the old
    // source went with it.
    window->setSourceText(QStringLiteral("這個檔案已經儲存"));
    // An explicit retranslate gives its verdict before it returns, so the status can be compared
    // without a wait.
    window->retranslate();
    EXPECT_EQ(window->status(), LF(QStringLiteral("原文已经是%@了，换个目标语言试试"),
                                   {L(QStringLiteral("繁体中文"))}));
    EXPECT_TRUE(window->resultText().isEmpty());

    // Nothing but blanks: nothing to translate.
    window->setSourceText(QStringLiteral("  \n\t\n "));
    window->retranslate();
    EXPECT_EQ(window->status(), L(QStringLiteral("没有要翻译的文字")));
}

TEST_F(TranslateWindowTest, anImageWithoutTextStartsNoTranslation)
{
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    TranslateWindow *window = TranslateWindow::translate(blank);
    ASSERT_TRUE(waitForStatus(window, L(QStringLiteral("没有识别到文字"))));
    EXPECT_EQ(window->bridge()->runs(), 0);
    // A known text on the clipboard tells "left alone" apart from "overwritten with nothing".
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    window->copyResult();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

// "复制译文" and "复制原文" with nothing to copy keep the clipboard and say why, as the
// recognition window's copy does, instead of doing nothing without a word. In each language;
// VISTREL_SCREENSHOT_DIR keeps a picture of the window and its toast.
TEST_F(TranslateWindowTest, copyingNoTextKeepsTheClipboardAndSaysSo)
{
    // Without the variable this is empty, and no pictures are written.
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    // The recognizer reports no lines whatever the picture, so the window quickly reaches its
    // empty state and the small unfilled image is enough.
    TextRecognizer::setShared(
        std::make_shared<test::FakeRecognizer>(test::FakeRecognizer::lines({})));
    using Copy = void (TranslateWindow::*)();
    // Pointers to the two copy methods let one loop check both. The result stays empty throughout,
    // so the first case needs only an empty source.
    const struct {
        const char *name;
        QString source; // what the source view holds
        Copy copy;
    } cases[] = {
        {"empty result", QString(), &TranslateWindow::copyResult},
        {"empty source", QString(), &TranslateWindow::copySource},
        {"blank source", QStringLiteral("  \n\t "), &TranslateWindow::copySource},
    };
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        const QString name = AppLanguages::rawValue(language);
        SCOPED_TRACE(name.toStdString());
        // Set before the window opens, so that its texts and the expected ones from L() are in the
        // same language.
        AppLanguages::setCurrentForTesting(language);
        TranslateWindow *window = TranslateWindow::translate(QImage(10, 10, QImage::Format_RGB32));
        ASSERT_TRUE(waitForStatus(window, L(QStringLiteral("没有识别到文字"))));
        ASSERT_TRUE(window->resultText().isEmpty());
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            window->setSourceText(c.source);
            QApplication::clipboard()->setText(QStringLiteral("kept"));
            // All the cases expect the same words, so a toast left from the case before would
            // satisfy the wait without a new one being shown.
            Toast::dismiss();
            (window->*c.copy)();
            ASSERT_TRUE(test::waitUntil([] { return !test::toastText().isEmpty(); }));
            EXPECT_EQ(test::toastText(), L(QStringLiteral("没有可复制的文字")));
            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
        }
        // The last case's toast is still up here, which Toast::current() relies on; the picture
        // has to be taken before the dismissal below.
        if (!shots.isEmpty()) {
            window->grab().save(QString::fromLocal8Bit(shots) +
                                QStringLiteral("/translate-empty-%1.png").arg(name));
            Toast::current()->grab().save(QString::fromLocal8Bit(shots) +
                                          QStringLiteral("/translate-toast-%1.png").arg(name));
        }

        // A source with text is copied and confirmed as before.
        window->setSourceText(QStringLiteral("the cat"));
        Toast::dismiss();
        window->copySource();
        ASSERT_TRUE(test::waitUntil([] { return !test::toastText().isEmpty(); }));
        EXPECT_EQ(test::toastText(), L(QStringLiteral("已复制原文")));
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the cat"));
        window->close();
    }
    // Ends the override, so the loop's last language does not carry over into later tests.
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// After the source is replaced, the old translation no longer stands as "done": it goes at
// once, and the new source is translated.
TEST_F(TranslateWindowTest, aNewSourceClearsTheResultAndTranslatesAgain)
{
    TranslateWindow *window = TranslateWindow::translate(test::renderedText(
        {QStringLiteral("这个软件会自动保存设置")}, QStringLiteral("Noto Sans CJK SC"), 16));
    ASSERT_TRUE(waitForStatus(window, unavailable("中文", "英文")));
    window->setTargetRow(kTraditionalRow);
    ASSERT_TRUE(waitForStatus(window, done())) << window->status().toStdString();
    ASSERT_FALSE(window->resultText().isEmpty());

    // The two checks that follow run before any event is handled, so the old result has to be
    // cleared inside this call and not when the new translation arrives.
    window->setSourceText(QStringLiteral("为了打开文件"));
    EXPECT_TRUE(window->resultText().isEmpty());
    EXPECT_NE(window->status(), done());
    // Nothing here calls retranslate: the window starts the new translation by itself. The
    // expected text is again by words, 打开 to 開啟 and 文件 to 檔案.
    ASSERT_TRUE(test::waitUntil(
        [&] { return window->resultText() == QStringLiteral("為了開啟檔案"); }, 30000))
        << window->resultText().toStdString();
    // No wait is needed, because the result and the "done" status have to appear together.
    EXPECT_EQ(window->status(), done());
}

// Return that no control takes presses "复制译文"; in the source it is a line break.
TEST_F(TranslateWindowTest, returnOutsideTheTextsPressesCopyResult)
{
    TranslateWindow *window = TranslateWindow::translate(test::renderedText(
        {QStringLiteral("这个软件会自动保存设置")}, QStringLiteral("Noto Sans CJK SC"), 16));
    ASSERT_TRUE(waitForStatus(window, unavailable("中文", "英文")));
    window->setTargetRow(kTraditionalRow);
    ASSERT_TRUE(waitForStatus(window, done()));
    auto *targets = window->findChild<QComboBox *>();
    ASSERT_NE(targets, nullptr);
    // Differs from the translation, so the final comparison can hold only if the key press really
    // copied.
    QApplication::clipboard()->setText(QStringLiteral("other"));
    targets->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event is delivered before sendEvent returns. The combo box leaves Return unaccepted, so
    // Qt passes it up to the parent widgets, where the window can act on it.
    QApplication::sendEvent(targets, &press);
    EXPECT_EQ(QApplication::clipboard()->text(), window->resultText());
}

// Han characters among Latin words are Chinese, not English; a text whose characters do not
// tell its script is not called Simplified.
TEST_F(TranslateWindowTest, chineseWithLatinWordsIsNotTakenForEnglish)
{
    // A picture without text brings the window to rest with an empty source; the texts under test
    // are then set by hand, free of recognition errors.
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    TranslateWindow *window = TranslateWindow::translate(blank);
    ASSERT_TRUE(waitForStatus(window, L(QStringLiteral("没有识别到文字"))));

    // Two Han characters against three Latin letters: the Han count is doubled, and 4 ≥ 3 makes
    // the text Chinese, the same balance as "你好 abc" in the rules test.
    window->setSourceText(QStringLiteral("PDF 文件"));
    window->setTargetRow(kSpanishRow);
    EXPECT_EQ(window->status(), unavailable("中文", "西班牙文"));
    window->setTargetRow(kEnglishRow);
    EXPECT_EQ(window->status(), unavailable("中文", "英文"));

    // Neither character marks a script, so the source is plain "zh" and not "zh-Hans". Were it
    // called Simplified, this target would be refused as the language the text is already in.
    window->setSourceText(QStringLiteral("設定"));
    window->setTargetRow(kSimplifiedRow);
    ASSERT_TRUE(waitForStatus(window, done())) << window->status().toStdString();
    EXPECT_EQ(window->resultText(), QStringLiteral("设置")); // Taiwan's 設定 in mainland words
}

// A broken engine that prints 4 × 20 MB: the window shows the beginning and says that the
// rest was cut, instead of laying out all of it on the main thread.
TEST_F(TranslateWindowTest, anEndlessTranslationIsShownCut)
{
    QTemporaryDir dir;
    const QString script = QDir(dir.path()).filePath(QStringLiteral("apertium"));
    {
        // The inner block closes the file before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script first reads its input to the end, so the program writing to it does not meet
        // a closed pipe. Then it prints four blocks of 20,000,000 bytes, one word to a line.
        file.write("#!/bin/sh\ncat >/dev/null\n"
                   "for i in 1 2 3 4; do yes palabra | head -c 20000000; echo; done\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    OfflineTranslator::Options options;
    options.apertium = script;
    TranslationService::setShared(std::make_shared<OfflineTranslator>(options));
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    TranslateWindow *window = TranslateWindow::translate(blank);
    ASSERT_TRUE(waitForStatus(window, L(QStringLiteral("没有识别到文字"))));
    // Four paragraphs, as many as the blocks the script prints.
    window->setSourceText(QStringLiteral("The cat is black.\n\nThe dog is white.\n\nThe sky is "
                                         "blue.\n\nThe grass is green."));
    window->setTargetRow(kSpanishRow);
    ASSERT_TRUE(waitForStatus(
        window, L(QStringLiteral("翻译完成（本机离线翻译），译文太长，只显示了开头部分"))))
        << window->status().toStdString();
    // The script puts each word on its own line, so the space between them shows that line breaks
    // inside a block are joined.
    EXPECT_TRUE(window->resultText().startsWith(QStringLiteral("palabra palabra")));
    EXPECT_LE(window->resultText().size(), TranslateBridge::kLongestResult);
}

// An engine whose answer was longer than what is read from it.
class CutService : public TranslationService {
public:
    // Every pair is accepted, so the window goes on to translate instead of reporting the pair as
    // unavailable.
    bool canTranslate(const QString &, const QString &) const override { return true; }
    TranslationError prepare(const QString &, const QString &) override { return {}; }
    TranslationBatch translate(const QList<TranslationRequest> &requests, const QString &,
                               const QString &) override
    {
        // Each response carries the identifier of its request, which ties the answer to the piece
        // of source it belongs to.
        TranslationBatch batch;
        for (const TranslationRequest &request : requests)
            batch.responses.append({QStringLiteral("El gato es negro. ") + request.sourceText,
                                    request.clientIdentifier});
        // The text itself is short, so the note has to come from this flag and not from the length
        // of the result.
        batch.cut = true;
        return batch;
    }
};

// The note that the translation was cut reads whole in each language;
// VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST_F(TranslateWindowTest, theCutNoteFitsInEachLanguage)
{
    TranslationService::setShared(std::make_shared<CutService>());
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        const QString name = AppLanguages::rawValue(language);
        SCOPED_TRACE(name.toStdString());
        AppLanguages::setCurrentForTesting(language);
        QImage blank(300, 100, QImage::Format_RGB32);
        blank.fill(Qt::white);
        TranslateWindow *window = TranslateWindow::translate(blank);
        ASSERT_TRUE(waitForStatus(window, L(QStringLiteral("没有识别到文字"))));
        window->setSourceText(QStringLiteral("The cat is black."));
        window->setTargetRow(kSpanishRow);
        // Built inside the loop, after the language is set, so that it matches what this window
        // shows.
        const QString note =
            L(QStringLiteral("翻译完成（本机离线翻译），译文太长，只显示了开头部分"));
        ASSERT_TRUE(waitForStatus(window, note)) << window->status().toStdString();
        const QLabel *status = nullptr;
        // The status label is found by the text it shows, which works only once the wait above has
        // seen the note.
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (label->text() == note)
                status = label;
        }
        ASSERT_NE(status, nullptr);
        // heightForWidth gives the height the wrapped text needs at the label's present width. If
        // that were more than the label has, the last line would be clipped.
        EXPECT_LE(status->heightForWidth(status->width()), status->height());
        if (!shots.isEmpty())
            window->grab().save(QString::fromLocal8Bit(shots) +
                                QStringLiteral("/translate-cut-%1.png").arg(name));
        window->close();
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// Engine messages reach the log, not the user: the known causes in the program's words.
class FailingService : public TranslationService {
public:
    explicit FailingService(TranslationError error) : error_(std::move(error)) {}
    bool canTranslate(const QString &, const QString &) const override { return true; }
    TranslationError prepare(const QString &, const QString &) override { return {}; }
    TranslationBatch translate(const QList<TranslationRequest> &, const QString &,
                               const QString &) override
    {
        TranslationBatch batch;
        // Only the error is filled in; the batch has no responses, as when an engine fails before
        // it answers anything.
        batch.error = error_;
        return batch;
    }

private:
    TranslationError error_;
};

TEST_F(TranslateWindowTest, engineMessagesAreSaidInTheProgramsWords)
{
    // The first two cases share the failure kind and the engine and differ only in the message. A
    // missing mode is told as an unavailable pair, while other engine trouble gets the general
    // wording.
    const struct {
        TranslationError error;
        QString status;
    } cases[] = {
        {{TranslationFailure::engineFailed, QStringLiteral("Apertium"),
          QStringLiteral("Error: Mode eng-spa does not exist for this pair")},
         unavailable("英文", "西班牙文")},
        {{TranslationFailure::engineFailed, QStringLiteral("Apertium"),
          QStringLiteral("lt-proc: error while loading the dictionary")},
         LF(QStringLiteral("翻译失败：%@"), {L(QStringLiteral("翻译引擎出错"))})},
        {{TranslationFailure::timedOut, QStringLiteral("Apertium"), QStringLiteral("ran long")},
         LF(QStringLiteral("翻译失败：%@"), {L(QStringLiteral("翻译引擎没有及时响应"))})},
    };
    for (const auto &c : cases) {
        TranslationService::setShared(std::make_shared<FailingService>(c.error));
        TranslateWindow *window = TranslateWindow::translate(
            test::renderedText({QStringLiteral("The cat is black and the window is open.")},
                               QStringLiteral("Noto Sans CJK SC"), 15));
        // The first settled run is the one into the default target, started by recognition.
        // Counting runs matters because a failure can leave the same status for both targets, so a
        // wait on the text could end on the first run's error.
        ASSERT_TRUE(test::waitUntil([&] { return window->bridge()->settled() == 1; }, 30000))
            << window->status().toStdString();
        window->setTargetRow(kSpanishRow);
        // The second settled run is the one into Spanish, whose status is then compared; the first
        // case names that language.
        ASSERT_TRUE(test::waitUntil([&] { return window->bridge()->settled() == 2; }, 30000));
        EXPECT_EQ(window->status(), c.status) << c.error.message.toStdString();
        window->close();
    }
}

} // namespace
} // namespace vistrel
