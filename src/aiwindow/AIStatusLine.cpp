/*
 * Fits a message into the label's present size. The full text and its detail are kept apart from
 * what QLabel displays, and refit() derives the displayed text and the tooltip from them after
 * each new status and each resize. Read status() for the message, since text() may hold a
 * shortened form.
 */
#include "aiwindow/AIStatusLine.h"

#include "aiwindow/AIStyle.h"
#include "core/Localization.h"
#include "gfx/PlainText.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>

namespace vistrel {

AIStatusLine::AIStatusLine(QWidget *parent) : QLabel(parent)
{
    // Service messages reach this line: shown as they are, never as markup.
    stylePlain(this, {.pixelSize = 12, .weight = QFont::Normal, .color = AIStyle::dim()});
    setObjectName(QStringLiteral("aiStatus"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // A copy, so the menu copies the message it was opened on even if a new status arrives
        // meanwhile.
        const QString whole = text_;
        if (whole.isEmpty())
            return;
        auto *menu = new QMenu(window());
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(menuTitle(L(QStringLiteral("复制"))), this,
                        [whole] { QGuiApplication::clipboard()->setText(whole); });
        menu->popup(mapToGlobal(at));
    });
}

void AIStatusLine::setStatus(const QString &text, const QString &detail)
{
    text_ = text;
    detail_ = detail;
    refit();
}

void AIStatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void AIStatusLine::refit()
{
    const QString &text = text_;
    const QString &tip = detail_;
    const QFontMetrics metrics = fontMetrics();
    const QRect box(0, 0, std::max(1, width()), 10000);
    const auto fits = [&](const QString &shown) {
        const QRect need = metrics.boundingRect(box, Qt::TextWordWrap, shown);
        // A single word too long to wrap can be wider than the box, so the width is checked too.
        return need.height() <= height() && need.width() <= box.width();
    };
    if (fits(text)) {
        setText(text);
        setToolTip(plainToolTip(tip));
        return;
    }
    // Longer than the line has room for: shortened, the whole text on hover.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // Rounded up so that the search moves on: with low 4 and high 5, mid is 5; rounded down it
        // would stay 4 for ever. If nothing fits, low ends at 0 and only the "…" is shown.
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(text.left(mid) + QChar(0x2026)))
            low = mid;
        else
            high = mid - 1;
    }
    setText(text.left(low) + QChar(0x2026));
    // A detail equal to the text is not repeated.
    setToolTip(plainToolTip(tip.isEmpty() || tip == text ? text : text + u'\n' + tip));
}

} // namespace vistrel
