/*
 * Checks the text editing model by itself, with no widget: each test starts from a string, applies
 * edits or cursor moves, and reads back text, cursor and selection. Positions count UTF-16 units
 * and lie between characters, so a new model's cursor is at the length of its text. Text being
 * composed by an input method is kept apart from text() until it is committed.
 */
#include "overlayopts/TextEditModel.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(TextEditModelTest, TypingReplacesTheSelectionAndLineBreaksAreText)
{
    TextEditModel m(QStringLiteral("hello"));
    EXPECT_EQ(m.cursor(), 5);
    m.insert(QStringLiteral("\n"));
    m.insert(QStringLiteral("测"));
    m.insert(QStringLiteral("试"));
    EXPECT_EQ(m.text(), QStringLiteral("hello\n测试"));
    m.setCursor(1);
    // With true the other end stays at 1 and the selection runs from 1 to 4.
    m.setCursor(4, true);
    EXPECT_EQ(m.selectedText(), QStringLiteral("ell"));
    m.insert(QStringLiteral("E"));
    EXPECT_EQ(m.text(), QStringLiteral("hEo\n测试"));
    // Three characters are replaced by one, so the cursor ends at 1 + 1 = 2.
    EXPECT_EQ(m.cursor(), 2);
    EXPECT_FALSE(m.hasSelection());
}

TEST(TextEditModelTest, DeletionAndMovesGoByVisibleCharactersOrWords)
{
    // A flag emoji is four UTF-16 units; an accented letter two code points.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
    TextEditModel m(QStringLiteral("ae\u0301") + flag);
    // The text has seven units. The first deletion takes the flag's four, the second the e
    // together with its accent, and each must go whole.
    ASSERT_TRUE(m.deleteBackward(false));
    EXPECT_EQ(m.text(), QStringLiteral("ae\u0301"));
    ASSERT_TRUE(m.deleteBackward(false));
    EXPECT_EQ(m.text(), QStringLiteral("a"));
    m.setCursor(0);
    // At either end of the text there is nothing to delete, and the result is false.
    EXPECT_FALSE(m.deleteBackward(false));
    EXPECT_TRUE(m.deleteForward(false));
    EXPECT_FALSE(m.deleteForward(false));
    EXPECT_TRUE(m.text().isEmpty());

    TextEditModel words(QStringLiteral("one two  three"));
    // The words start at 0, 4 and 9, and the text is 14 long. Moving left by words stops at word
    // starts, 14 to 9 to 4, while moving right stops at the end of a word, here 7.
    words.moveLeft(false, true);
    EXPECT_EQ(words.cursor(), 9);
    words.moveLeft(false, true);
    EXPECT_EQ(words.cursor(), 4);
    words.moveRight(true, true);
    EXPECT_EQ(words.selectedText(), QStringLiteral("two"));
    words.setCursor(14);
    ASSERT_TRUE(words.deleteBackward(true));
    // Only the word goes; both spaces before it stay.
    EXPECT_EQ(words.text(), QStringLiteral("one two  "));

    // Left and right without Shift collapse a selection to its edge first.
    TextEditModel sel(QStringLiteral("abcd"));
    sel.setCursor(1);
    sel.setCursor(3, true);
    sel.moveLeft(false, false);
    // The cursor was at 3, so a plain step left would have given 2; the collapse gives the left
    // edge, 1.
    EXPECT_EQ(sel.cursor(), 1);
    sel.setCursor(3, true);
    sel.moveRight(false, false);
    EXPECT_EQ(sel.cursor(), 3);
    EXPECT_FALSE(sel.hasSelection());
}

TEST(TextEditModelTest, LineStartAndEndStayOnTheCaretsLine)
{
    TextEditModel m(QStringLiteral("first\nsecond\nthird"));
    // Position 9 is inside "second", which runs from 6 to 12. The end of the line is before its
    // line break, so the break is not selected.
    m.setCursor(9);
    m.moveLineStart(false);
    EXPECT_EQ(m.cursor(), 6);
    m.moveLineEnd(true);
    EXPECT_EQ(m.selectedText(), QStringLiteral("second"));
    m.selectWordAt(15);
    EXPECT_EQ(m.selectedText(), QStringLiteral("third"));
    m.selectAll();
    EXPECT_EQ(m.selectedText(), m.text());
}

TEST(TextEditModelTest, ACompositionShowsInPlaceAndIsKeptWhenTypingEnds)
{
    TextEditModel m(QStringLiteral("ab"));
    m.setCursor(1);
    // The arguments are the committed text, the start and length of a replacement, the composition
    // and the cursor within it. The composition shows at 1 with its cursor at 1, so the displayed
    // cursor is 1 + 1 = 2.
    m.inputMethod({}, 0, 0, QStringLiteral("ce"), 1);
    EXPECT_TRUE(m.isComposing());
    EXPECT_EQ(m.text(), QStringLiteral("ab"));
    EXPECT_EQ(m.displayText(), QStringLiteral("aceb"));
    EXPECT_EQ(m.displayCursor(), 2);

    // The input method commits its own choice: the composition is replaced by it.
    m.inputMethod(QStringLiteral("测"), 0, 0, {}, 0);
    EXPECT_FALSE(m.isComposing());
    EXPECT_EQ(m.text(), QStringLiteral("a测b"));
    EXPECT_EQ(m.cursor(), 2);

    // A composition still open when typing ends becomes ordinary text.
    m.inputMethod({}, 0, 0, QStringLiteral("shi"), 3);
    m.commitPreedit();
    EXPECT_EQ(m.text(), QStringLiteral("a测shib"));
    // "shi" went in at 2, so the cursor moves to 2 + 3 = 5.
    EXPECT_EQ(m.cursor(), 5);

    // A composition replaces the selection it was started on.
    TextEditModel sel(QStringLiteral("xyz"));
    sel.setCursor(0);
    sel.setCursor(2, true);
    sel.inputMethod({}, 0, 0, QStringLiteral("试"), 1);
    EXPECT_EQ(sel.displayText(), QStringLiteral("试z"));
    sel.inputMethod(QStringLiteral("试"), 0, 0, {}, 0);
    EXPECT_EQ(sel.text(), QStringLiteral("试z"));

    // A replacement range before the caret (an input method correcting what was typed).
    TextEditModel fix(QStringLiteral("teh"));
    // The start is counted from the cursor: 3 - 3 = 0, so the three characters from 0 are
    // replaced.
    fix.inputMethod(QStringLiteral("the"), -3, 3, {}, 0);
    EXPECT_EQ(fix.text(), QStringLiteral("the"));
}

// Letters typed one after another join into one undo step, and a line break is a step of its own.
// The edits here make three steps: "abc", the break and "de".
TEST(TextEditModelTest, UndoTakesBackTypedRunsOneAtATime)
{
    TextEditModel m;
    for (const QChar c : QStringLiteral("abc"))
        m.insert(QString(c));
    m.insert(QStringLiteral("\n"));
    for (const QChar c : QStringLiteral("de"))
        m.insert(QString(c));
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.text(), QStringLiteral("abc\n"));
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.text(), QStringLiteral("abc"));
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(m.text(), QStringLiteral("abc\n"));
    ASSERT_TRUE(m.undo());
    // After the redo, one undo takes the break again and this one takes "abc" as a whole, which
    // leaves nothing to undo.
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.text(), QString());
    EXPECT_FALSE(m.undo());
    // A new edit drops what could be redone.
    m.insert(QStringLiteral("x"));
    EXPECT_FALSE(m.canRedo());
}
