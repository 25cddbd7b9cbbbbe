/*
 * Turns a plain text editor into a see-through one, so that whatever lies behind it shows, and
 * takes the Return keys for itself. Other keys go on to QPlainTextEdit.
 */
#include "aiwindow/AIPromptView.h"

#include "aiwindow/AIStyle.h"

#include <QKeyEvent>

namespace vistrel {

AIPromptView::AIPromptView(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    // The text area is a widget of its own, so its background is switched off separately from the
    // editor's.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, AIStyle::text());
    pal.setColor(QPalette::PlaceholderText, AIStyle::dim());
    pal.setColor(QPalette::Highlight, AIStyle::accent());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    document()->setDocumentMargin(6);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of typing a tab character.
    setTabChangesFocus(true);
}

void AIPromptView::keyPressEvent(QKeyEvent *event)
{
    // Key_Enter is the one on the number pad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else {
            Q_EMIT returnPressed();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace vistrel
