#pragma once

#include "core/Localization.h"
#include "support/FakeRecognizer.h"
#include "support/OutsideText.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vistrel::test {

// Opens a window (through `open`) while the recognizer fails with markup in its error, and
// checks what its status line shows: the program's own words, in plain text, and no image
// named in the engine's text is read.
template <class Open> void expectEngineErrorShownPlain(Open open)
{
    ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    Recognition failed;
    failed.error = trap.text();
    failed.failure = RecognitionFailure::engineFailed;
    TextRecognizer::setShared(std::make_shared<FakeRecognizer>(failed));

    auto *window = open();
    const QString shown =
        LF(QStringLiteral("识别失败：%@"), {L(QStringLiteral("文字识别引擎出错"))});
    EXPECT_TRUE(waitUntil([&] { return window->status() == shown; }, 30000))
        << window->status().toStdString();
    QLabel *status = nullptr;
    for (QLabel *label : window->template findChildren<QLabel *>()) {
        if (label->text() == window->status())
            status = label;
    }
    EXPECT_TRUE(status);
    if (status) {
        EXPECT_EQ(status->textFormat(), Qt::PlainText);
        paint(status);
    }
    EXPECT_FALSE(trap.opened()) << "the image named in the error was read";
    window->close();
    TextRecognizer::setShared(nullptr);
}

} // namespace vistrel::test
