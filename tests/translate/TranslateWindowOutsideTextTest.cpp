// An engine's error never reaches the status line as markup: the user reads the program's own
// words in plain text, and an image tag in the engine's text is never followed.
#include "translate/TranslateWindow.h"

#include "core/Localization.h"
#include "support/FakeRecognizer.h"
#include "support/OutsideText.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(TranslateWindowOutsideText, EngineErrorsAreShownPlainInTheProgramsWords)
{
    test::ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    Recognition failed;
    failed.error = trap.text();
    failed.failure = RecognitionFailure::engineFailed;
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(failed));

    TranslateWindow *window = TranslateWindow::translate(QImage(10, 10, QImage::Format_RGB32));
    const QString shown =
        LF(QStringLiteral("识别失败：%@"), {L(QStringLiteral("文字识别引擎出错"))});
    ASSERT_TRUE(test::waitUntil([&] { return window->status() == shown; }, 30000))
        << window->status().toStdString();
    QLabel *status = nullptr;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text() == window->status())
            status = label;
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    test::paint(status);
    EXPECT_FALSE(trap.opened()) << "the image named in the error was read";
    window->close();
    TextRecognizer::setShared(nullptr);
}

} // namespace
} // namespace vistrel
