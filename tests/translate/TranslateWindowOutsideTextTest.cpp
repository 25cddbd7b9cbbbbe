// An engine's error reaches the translation window's status line as it is: markup in it is
// neither rendered nor followed (an image tag would read a local file).
#include "translate/TranslateWindow.h"

#include "support/FakeRecognizer.h"
#include "support/OutsideText.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(TranslateWindowOutsideText, EngineErrorsAreShownAsTheyAre)
{
    test::ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    Recognition failed;
    failed.error = trap.text();
    failed.failure = RecognitionFailure::engineFailed;
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(failed));

    TranslateWindow *window = TranslateWindow::translate(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(test::waitUntil([&] { return window->status().contains(trap.text()); }, 30000))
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
