/*
 * Sends synthetic key, mouse and input-method events to the text field of an overlay view and
 * checks what reaches the annotation behind it. The fixture builds a view with a selection and the
 * text tool chosen, and startText() opens a field there. Each test then types into that field and
 * reads two places: state().editAnno, the annotation being typed, which is empty once typing ends,
 * and state().log, which holds the annotations and their undo steps. Events are delivered
 * synchronously, so text can be checked right after a key. Focus and the removal of an ended field
 * are waited for.
 */
#include "annotate/TextRender.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "overlay/ClosureView.h"
#include "overlayopts/AnnotationTextField.h"
#include "overlayopts/OverlayViewSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Gives each test a fresh view, so no log, selection or open field carries over from one test to
// the next.
class TextFieldTest : public OptionsViewTest {
protected:
    void SetUp() override
    {
        OptionsViewTest::SetUp();
        // Style, size and colour are fixed before the view exists, so whatever it reads of them,
        // then or later, is the same in each test.
        Prefs::setTextStyle(qint64(TextStyle::plain));
        Prefs::setTextSizeIndex(1);
        Prefs::setColorIndex(0);
        view_ = std::make_unique<OverlayView>(noiseShot(), QList<QRectF>{}, nullptr);
        view_->show();
        // A widget holds the keyboard focus only in the active window, and two tests wait for the
        // field's hasFocus().
        QApplication::setActiveWindow(view_.get());
        // Spans x 100 to 900 and y 100 to 600, so the points where texts are started, (300, 400)
        // and (500, 300), lie inside the selection.
        view_->preselect(QRectF(100, 100, 800, 500));
        view_->toolClicked(int(Tool::text));
    }
    void TearDown() override
    {
        // The view goes first, while everything the base class set up is still there.
        view_.reset();
        OptionsViewTest::TearDown();
    }

    // Starts a new text at a point and returns its field.
    AnnotationTextField *startText(QPointF at = {300, 400})
    {
        // The press goes straight to the state machine, not through a widget event. If no field
        // opens the result is null, so callers assert on it before typing.
        view_->machine().mouseDown(at, 1, false);
        view_->machine().mouseUp();
        return field();
    }
    // The field open now (one that ended may wait to be deleted).
    AnnotationTextField *field() const
    {
        // isHidden() is true only for a field hidden itself, not for one whose parent is not
        // showing. That skips an ended field which is still a child of the view until its
        // deletion.
        for (AnnotationTextField *f :
             view_->findChildren<AnnotationTextField *>(QString(), Qt::FindDirectChildrenOnly))
            if (!f->isHidden())
                return f;
        return nullptr;
    }
    static void press(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString &text = {})
    {
        // sendEvent() returns after the handler has run, so the caller can check the result on the
        // next line. No key release follows.
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(target, &event);
    }
    static void type(QWidget *target, const QString &text)
    {
        // Key code 0 means the field can go only by the event's text. One event is sent per UTF-16
        // unit, so a character outside the basic plane would arrive as two halves.
        for (const QChar c : text)
            press(target, 0, Qt::NoModifier, QString(c));
    }

    // Owns the view and with it the fields, which are its children. A pointer from field() must
    // not be used after the reset in TearDown().
    std::unique_ptr<OverlayView> view_;
};

} // namespace

TEST_F(TextFieldTest, TypingShowsInTheAnnotationWithLineBreaksAndReturnCommits)
{
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    const AnnotationRef a = view_->state().editAnno;
    ASSERT_TRUE(a);
    EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图-打字"));
    EXPECT_TRUE(waitUntil([&] { return f->hasFocus(); }));

    type(f, QStringLiteral("ab"));
    // Return with Shift or Alt breaks the line, while Return alone, further down, ends typing.
    // Step by step: "ab", a break, "测", a break, "d" which Backspace removes, then "试", giving
    // three lines.
    press(f, Qt::Key_Return, Qt::ShiftModifier);
    type(f, QStringLiteral("测"));
    press(f, Qt::Key_Return, Qt::AltModifier);
    type(f, QStringLiteral("d"));
    press(f, Qt::Key_Backspace);
    type(f, QStringLiteral("试"));
    // The annotation shows the text while it is typed.
    EXPECT_EQ(a->text, QStringLiteral("ab\n测\n试"));
    EXPECT_EQ(view_->liveView()->isVisible(), true);

    // The field lies over the text block and grows with it.
    const qreal oneLine = TextRender::lineHeight(a->font());
    // The text has three lines by now. int() drops the fraction, so a height rounded to whole
    // pixels still passes.
    EXPECT_GE(f->height(), int(3 * oneLine));
    EXPECT_GE(f->width(), 60);

    press(f, Qt::Key_Return);
    EXPECT_FALSE(view_->state().editAnno);
    EXPECT_EQ(PerfMonitor::context(), QStringLiteral("截图"));
    // Has to stop the test on failure, because first() on an empty list is not allowed.
    ASSERT_EQ(view_->state().log.annotations().size(), 1);
    EXPECT_EQ(view_->state().log.annotations().first()->text, QStringLiteral("ab\n测\n试"));
    EXPECT_TRUE(waitUntil([&] { return field() == nullptr; }));
}

TEST_F(TextFieldTest, EscapeOnlyEndsTypingAndAnEmptyTextIsDropped)
{
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    // Two spaces and a line break: a text of nothing but blanks counts as empty, so no annotation
    // is left in the log.
    type(f, QStringLiteral("  "));
    press(f, Qt::Key_Return, Qt::ShiftModifier);
    press(f, Qt::Key_Escape);
    EXPECT_FALSE(view_->state().editAnno);
    EXPECT_TRUE(view_->state().log.annotations().isEmpty());
    // The overlay stays where it was: a selection, the text tool.
    EXPECT_TRUE(view_->state().selection);
    EXPECT_EQ(view_->state().tool, Tool::text);
}

TEST_F(TextFieldTest, AnInputMethodCompositionShowsAndIsCommittedNotLost)
{
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    // Keeps its own reference, since editAnno is empty after the tool change below and the text is
    // read once more after that.
    const AnnotationRef a = view_->state().editAnno;
    type(f, QStringLiteral("x"));

    {
        // The attribute puts the caret at position 5, behind the last letter of "ceshi"; a length
        // of 1 makes it visible.
        QInputMethodEvent preedit(QStringLiteral("ceshi"),
                                  {{QInputMethodEvent::Cursor, 5, 1, QVariant()}});
        QCoreApplication::sendEvent(f, &preedit);
    }
    // The annotation carries the composed letters too, behind the "x" already typed, although they
    // are not committed yet.
    EXPECT_EQ(a->text, QStringLiteral("xceshi"));
    EXPECT_TRUE(f->model().isComposing());
    {
        // An event built without arguments has an empty preedit string, so it ends the
        // composition. The commit string takes the place of "ceshi" instead of being added to it.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("测试"));
        QCoreApplication::sendEvent(f, &commit);
    }
    EXPECT_EQ(a->text, QStringLiteral("x测试"));
    EXPECT_FALSE(f->model().isComposing());

    // A composition still open when typing ends (a click elsewhere, a tool change) is kept.
    {
        QInputMethodEvent preedit(QStringLiteral("文字"), {});
        QCoreApplication::sendEvent(f, &preedit);
    }
    // Changing the tool ends typing with no commit event from the input method, so the field
    // itself has to turn the open "文字" into text.
    view_->toolClicked(int(Tool::pen));
    EXPECT_FALSE(view_->state().editAnno);
    EXPECT_EQ(a->text, QStringLiteral("x测试文字"));
    EXPECT_EQ(view_->state().log.annotations().size(), 1);

    // The input method learns where the caret is, to place its candidate window.
    view_->toolClicked(int(Tool::text));
    AnnotationTextField *g = startText({500, 300});
    ASSERT_NE(g, nullptr);
    // The rectangle is in the field's own coordinates, hence the comparison with rect() and not
    // with geometry().
    const QRect caret = g->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(g->rect().contains(caret.center()));
    EXPECT_TRUE(g->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(TextFieldTest, CaretAndSelectionAreDrawnInTheSelectionBlue)
{
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f->hasFocus(); }));
    type(f, QStringLiteral("Hello world"));

    // Paints the field into an image and counts the pixels of one colour. Each channel may be off
    // by at most 2 and the alpha must exceed 200, so blended edges and faint fills do not count.
    const auto pixelsOf = [&](const QColor &wanted) {
        const QImage image = f->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - wanted.red()) < 3 &&
                         std::abs(c.green() - wanted.green()) < 3 &&
                         std::abs(c.blue() - wanted.blue()) < 3 && c.alpha() > 200;
            }
        return count;
    };
    const QRectF caret = f->caretRect();
    EXPECT_GT(caret.height(), 10);
    // A solid caret one pixel wide already gives as many pixels as it is high; two rows are
    // allowed to be blurred at its ends.
    EXPECT_GE(pixelsOf(AnnotationTextField::caretColor()), int(caret.height()) - 2);

    press(f, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(f->model().selectedText(), QStringLiteral("Hello world"));
    const QList<QRectF> bands = f->selectionRects();
    ASSERT_EQ(bands.size(), 1);
    EXPECT_NEAR(bands.first().left(), f->blockOrigin().x(), 0.01);
    const QImage image = f->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The band's centre is used directly as a pixel position, which holds at a device pixel ratio
    // of 1. Only a bluish tint and some opacity are asked for.
    const QColor inside = image.pixelColor(bands.first().center().toPoint());
    EXPECT_LT(inside.red(), inside.blue());
    EXPECT_GT(inside.alpha(), 60);

    // Copy and paste through the clipboard; undo takes the paste back.
    press(f, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello world"));
    // End drops the selection. Without it the paste would replace the selected text with itself
    // and nothing would change.
    press(f, Qt::Key_End);
    press(f, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view_->state().editAnno->text, QStringLiteral("Hello worldHello world"));
    // One undo takes back the whole pasted text, not a single letter.
    press(f, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view_->state().editAnno->text, QStringLiteral("Hello world"));
    // The overlay's own undo did not run: the annotation is still being typed.
    EXPECT_EQ(view_->state().log.annotations().size(), 1);
}

TEST_F(TextFieldTest, ClicksPlaceTheCaretAndADoubleClickSelectsAWord)
{
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    type(f, QStringLiteral("alpha beta"));
    // A click at the left edge of the text puts the caret before the first letter.
    click(f, (f->blockOrigin() + QPointF(1, 5)).toPoint());
    EXPECT_EQ(f->model().cursor(), 0);
    // Typing proves that the caret index is also where new text goes in, not just a number in the
    // model.
    type(f, QStringLiteral(">"));
    EXPECT_EQ(view_->state().editAnno->text, QStringLiteral(">alpha beta"));

    // With the caret behind the last letter, caretRect() tells where the text ends on screen.
    press(f, Qt::Key_End);
    const QRectF end = f->caretRect();
    // Four to the left of that end lies on the last word, and the final argument asks for two
    // clicks.
    click(f, QPoint(int(end.x()) - 4, int(end.center().y())), Qt::NoModifier, 2);
    EXPECT_EQ(f->model().selectedText(), QStringLiteral("beta"));

    // Keys that are no typing go on to the overlay.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(f, &tab);
    // Reading through editAnno also requires that the Tab did not end typing.
    EXPECT_EQ(view_->state().editAnno->text, QStringLiteral(">alpha beta"));
}

TEST_F(TextFieldTest, UndoBringsBackATextEmptiedAfterAnEraserStroke)
{
    // a, a text, b; b erased; the text opened again and emptied.
    AnnotationLog &log = view_->state().log;
    // Makes a pen annotation of a single point at height 150. With a at x 600 and b at x 700,
    // erasing at (700, 150) meets only b.
    const auto dot = [](qreal x) {
        AnnotationRef d = Annotation::make(Tool::pen, Qt::red, 4);
        d->points = {QPointF(x, 150)};
        return d;
    };
    const AnnotationRef a = dot(600);
    log.append(a);
    AnnotationTextField *f = startText();
    ASSERT_NE(f, nullptr);
    const AnnotationRef t = view_->state().editAnno;
    type(f, QStringLiteral("hi"));
    press(f, Qt::Key_Return);
    ASSERT_EQ(t->text, QStringLiteral("hi"));
    const AnnotationRef b = dot(700);
    log.append(b);
    // The begin and end calls bracket one eraser stroke, which a single undo later brings back.
    log.beginErase();
    ASSERT_TRUE(log.erase({700, 150}));
    log.endErase();

    view_->startEditing(t);
    // The field of the first edit has ended and may be deleted, so the pointer is fetched anew.
    f = field();
    ASSERT_NE(f, nullptr);
    press(f, Qt::Key_Backspace);
    press(f, Qt::Key_Backspace);
    press(f, Qt::Key_Return);
    // The text was in the log already, yet emptying it removes it just as it would a new one. That
    // removal is an undo step of its own.
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a}));

    // Each undo gives back what went, newest first: the text with its words, then b.
    ASSERT_TRUE(log.canUndo());
    view_->undo();
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, t}));
    EXPECT_EQ(t->text, QStringLiteral("hi"));
    view_->undo();
    // b comes back behind t, in the place it had before the stroke.
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, t, b}));
    view_->undo();
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, t}));
    // The fourth undo takes the text away and the fifth takes a, which accounts for all five
    // steps: a, text, b, erasing, emptying.
    view_->undo();
    view_->undo();
    EXPECT_TRUE(log.annotations().isEmpty());
    // Nothing is left to undo, and the undo button says so.
    EXPECT_FALSE(log.canUndo());
}
