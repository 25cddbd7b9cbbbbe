// An engine's error never reaches the status line as markup: the user reads the program's own
// words in plain text, and an image tag in the engine's text is never followed.
#include "translate/TranslateWindow.h"

#include "support/EngineErrorText.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(TranslateWindowOutsideText, EngineErrorsAreShownPlainInTheProgramsWords)
{
    test::expectEngineErrorShownPlain(
        [] { return TranslateWindow::translate(QImage(10, 10, QImage::Format_RGB32)); });
}

} // namespace
} // namespace vistrel
