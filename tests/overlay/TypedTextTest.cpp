#include "annotate/TextTheme.h"
#include "core/PerfMonitor.h"
#include "hud/HUDPanel.h"
#include "hud/IconButton.h"
#include "overlay/FinalRender.h"
#include "overlay/OverlayOptionsFixture.h"
#include "overlayopts/AnnotationTextField.h"
#include "overlayopts/PopUpButton.h"

#include <QAbstractItemView>
#include <QInputMethodEvent>
#include <QPointer>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// The two Chinese characters on keys of their own, as a keyboard layout that has them puts
// them. xdotool would otherwise remap a spare key for each character while typing it, and
// a program that reads the key map a moment late sees the key without its character.
class ChineseKeys {
public:
    ChineseKeys()
    {
        ok_ = run(QStringLiteral("xmodmap"),
                  {QStringLiteral("-e"), QStringLiteral("keycode 253 = U6D4B"),
                   QStringLiteral("-e"), QStringLiteral("keycode 254 = U8BD5")})
                  .has_value();
    }
    ~ChineseKeys()
    {
        run(QStringLiteral("xmodmap"),
            {QStringLiteral("-e"),
             QStringLiteral("keycode 253 = XF86DisplayOff NoSymbol XF86DisplayOff"),
             QStringLiteral("-e"), QStringLiteral("keycode 254 = XF86WWAN NoSymbol XF86WWAN")});
    }
    ChineseKeys(const ChineseKeys &) = delete;
    ChineseKeys &operator=(const ChineseKeys &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

class TypedTextTest : public OverlayOptionsTest {
protected:
    // A capture with a region selected and the text tool chosen; a click in the region
    // opens a text for typing.
    OverlayView *selectAndChooseText()
    {
        desktop();
        if (!moveTo({500, 400}))
            return nullptr;
        CaptureSession *session = startAndWait();
        if (!session)
            return nullptr;
        OverlayView *view = session->focusedView();
        if (!drag(selection_.topLeft(), selection_.bottomRight() + QPoint(1, 1)) ||
            !waitUntil([&] { return view->toolbar()->isVisible(); }))
            return nullptr;
        IconButton *text = view->toolButton(Tool::text);
        if (!text || !text->isEnabled() || !clickOn(text) ||
            !waitUntil([&] { return view->state().tool == Tool::text; }))
            return nullptr;
        return view;
    }

    // A text opened for typing in a fresh capture.
    struct Typing {
        OverlayView *view = nullptr;
        QImage screenshot;
        AnnotationTextField *field = nullptr;
        AnnotationRef typed;
    };
    std::optional<Typing> startTyping()
    {
        Typing t;
        t.view = selectAndChooseText();
        if (!t.view)
            return std::nullopt;
        t.screenshot = t.view->shot().image;
        t.field = openText(t.view, {400, 300});
        t.typed = t.view->state().editAnno;
        if (!t.field || !t.typed)
            return std::nullopt;
        return t;
    }

    AnnotationTextField *openText(OverlayView *view, QPoint at)
    {
        if (!click(at))
            return nullptr;
        AnnotationTextField *field = nullptr;
        waitUntil([&] {
            field = view->findChild<AnnotationTextField *>();
            return field && field->hasFocus() && view->state().editAnno;
        });
        return field;
    }

    // What the overlay renders for the region with these annotations (no corners, no shadow).
    QImage expected(const QImage &screenshot, const QList<AnnotationRef> &annotations) const
    {
        FinalRenderInput in;
        in.screenshot = screenshot;
        in.scale = 1;
        in.bounds = QSizeF(1280, 800);
        in.selection = QRectF(selection_.x(), 800 - selection_.bottom() - 1, selection_.width(),
                              selection_.height());
        in.annotations = annotations;
        in.effects = true;
        return renderFinal(in).value_or(QImage());
    }

    QImage waitForSavedImage()
    {
        if (!waitUntil([&] { return saved().size() == 1; }))
            return {};
        QImage image;
        waitUntil([&] {
            image = QImage(savedPath(saved().first()));
            return !image.isNull();
        });
        return image;
    }

    // The options bar shows, with each of its controls.
    static bool barIsWhole(const OverlayView *view)
    {
        const QList<QWidget *> controls =
            view->optionsBar()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        return view->optionsBar()->isVisible() && controls.size() > 3 &&
               std::all_of(controls.begin(), controls.end(),
                           [](const QWidget *w) { return w->isVisible(); });
    }

    const QRect selection_{300, 200, 500, 300};
};

} // namespace

TEST_F(TypedTextTest, TextTypedOnTheKeyboardLandsInTheSavedImage)
{
    const ChineseKeys keys;
    ASSERT_TRUE(keys.ok());
    const std::optional<Typing> t = startTyping();
    ASSERT_TRUE(t);
    OverlayView *view = t->view;
    const AnnotationRef typed = t->typed;
    EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图-打字"));

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                         QStringLiteral("测试 text")}));
    ASSERT_TRUE(waitUntil([&] { return typed->text == QStringLiteral("测试 text"); }))
        << typed->text.toStdString();
    // Shift+Return breaks the line; the overlay's keys are not touched by typing.
    ASSERT_TRUE(key(QStringLiteral("shift+Return")));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("c")}));
    ASSERT_TRUE(waitUntil([&] { return typed->text == QStringLiteral("测试 text\nc"); }));
    ASSERT_TRUE(key(QStringLiteral("BackSpace")));
    ASSERT_TRUE(key(QStringLiteral("BackSpace")));
    ASSERT_TRUE(waitUntil([&] { return typed->text == QStringLiteral("测试 text"); }));
    EXPECT_NE(CaptureSession::current(), nullptr);

    // Return ends the typing, the capture stays; Ctrl+S then saves the region with the text.
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !view->state().editAnno; }));
    EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图"));
    EXPECT_NE(CaptureSession::current(), nullptr);
    ASSERT_TRUE(key(QStringLiteral("ctrl+s")));
    const QImage image = waitForSavedImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(differingPixels(image, expected(t->screenshot, {typed})), 0);
    // The text is really there: the saved region is not the plain crop.
    EXPECT_GT(differingPixels(image, desktop()->picture().copy(selection_)), 200);
}

TEST_F(TypedTextTest, AnInputMethodsCompositionIsCommittedIntoTheSavedImage)
{
    const std::optional<Typing> t = startTyping();
    ASSERT_TRUE(t);
    const AnnotationRef typed = t->typed;
    ASSERT_EQ(QGuiApplication::focusObject(), t->field);

    // The input method shows its composition, then commits its choice.
    const auto send = [](const QString &preedit, const QString &commit = {}) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
    };
    send(QStringLiteral("ce"));
    EXPECT_EQ(typed->text, QStringLiteral("ce"));
    send(QStringLiteral("ceshi"));
    send({}, QStringLiteral("测试"));
    EXPECT_EQ(typed->text, QStringLiteral("测试"));

    // A composition left open when the capture is saved is kept, not lost.
    send(QStringLiteral(" text"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+s")));
    const QImage image = waitForSavedImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(typed->text, QStringLiteral("测试 text"));
    EXPECT_EQ(differingPixels(image, expected(t->screenshot, {typed})), 0);
}

TEST_F(TypedTextTest, AfterAThemeIsChosenFromItsListTheKeysStillReachTheOverlay)
{
    // The settings of the first theme, so that its item is the current one.
    const TextTheme &first = TextTheme::all()[0];
    Prefs::setTextStyle(qint64(first.style));
    Prefs::setTextFont(first.fontIndex());
    Prefs::setColorIndex(first.color);
    Prefs::setTextSizeIndex(first.size);
    const std::optional<Typing> t = startTyping();
    ASSERT_TRUE(t);
    OverlayView *view = t->view;
    const AnnotationRef typed = t->typed;
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ab")}));
    ASSERT_TRUE(waitUntil([&] { return typed->text == QStringLiteral("ab"); }));

    auto *themes = view->optionsBar()->findChild<PopUpButton *>(QStringLiteral("themePopUp"));
    ASSERT_NE(themes, nullptr);
    ASSERT_EQ(themes->currentIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return themes->isVisible(); }));
    ASSERT_TRUE(clickOn(themes));
    // The chosen theme rebuilds the bar: the pop-up and its list go.
    const QPointer<QAbstractItemView> list = themes->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    // The open list takes the keys: the next theme is chosen with the keyboard.
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !list || !list->isVisible(); }))
        << typed->text.toStdString() << " editing " << bool(view->state().editAnno);
    // The text being typed took the theme, and it is remembered.
    const TextTheme &second = TextTheme::all()[1];
    EXPECT_EQ(typed->style, second.style);
    EXPECT_EQ(typed->color, Palette::colors()[second.color]);
    EXPECT_EQ(Prefs::textStyle(), qint64(second.style));
    // The bar is whole again: every control of the text tool shows.
    EXPECT_TRUE(waitUntil([&] { return barIsWhole(view); }));

    // Typing goes on into the same text, and Escape ends it, then the capture.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("c")}));
    ASSERT_TRUE(waitUntil([&] { return typed->text == QStringLiteral("abc"); }))
        << typed->text.toStdString();
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !view->state().editAnno; }));
    EXPECT_NE(CaptureSession::current(), nullptr);
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
}
