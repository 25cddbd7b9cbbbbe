/*
 * Gives a combo box dark colours, a list as wide as its items need, and a signal of its closing.
 * showPopup measures the items through listWidth, opens the list and starts watching the list's
 * window; eventFilter then runs the stored callback when that window hides. The callback can be
 * set or replaced at any time, because it is looked up at the moment of hiding.
 */
#include "overlayopts/PopUpButton.h"

#include "hud/HudStyle.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontDatabase>
#include <QListView>
#include <QStyleOptionMenuItem>

namespace vistrel {

PopUpButton::PopUpButton(QWidget *parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont small = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    small.setPixelSize(11);
    setFont(small);

    QPalette dark = palette();
    const QColor panel = QColor::fromRgbF(0.22f, 0.22f, 0.24f);
    const QColor list = QColor::fromRgbF(0.16f, 0.16f, 0.17f);
    // The inactive group gets the same colours, so the button looks no different when its window
    // is not the active one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Button, panel);
        dark.setColor(group, QPalette::Window, list);
        dark.setColor(group, QPalette::Base, list);
        dark.setColor(group, QPalette::AlternateBase, panel);
        dark.setColor(group, QPalette::ButtonText, hudTextColor());
        dark.setColor(group, QPalette::WindowText, hudTextColor());
        dark.setColor(group, QPalette::Text, hudTextColor());
        dark.setColor(group, QPalette::Highlight, hudAccentColor());
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::Light, QColor::fromRgbF(0.32f, 0.32f, 0.34f));
        dark.setColor(group, QPalette::Mid, QColor::fromRgbF(0.12f, 0.12f, 0.13f));
        dark.setColor(group, QPalette::Dark, QColor::fromRgbF(0.08f, 0.08f, 0.09f));
    }
    setPalette(dark);
    // The list opens in a window of its own, so it is given the palette directly.
    view()->setPalette(dark);
}

// Hides the row in the list only. The item stays in the model, so the numbers of the others do not
// move: with item 0 hidden, theme 0 is still item 1.
void PopUpButton::setItemHidden(int index, bool hidden)
{
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setRowHidden(index, hidden);
}

bool PopUpButton::isItemHidden(int index) const
{
    if (const auto *list = qobject_cast<const QListView *>(view()))
        return list->isRowHidden(index);
    return false;
}

int PopUpButton::listWidth() const
{
    // Pictures as the list's delegate measures them; each title in its own font (a font list
    // shows every name in its font), measured as the style lays out a menu item, check
    // column and margins included.
    int widest = view()->sizeHintForColumn(0) + 24;
    for (int i = 0; i < count(); ++i) {
        // Items without text were already measured by their picture above. Hidden items are not
        // left out, so a hidden title still counts towards the width.
        if (itemText(i).isEmpty())
            continue;
        QStyleOptionMenuItem item;
        item.initFrom(this);
        item.text = itemText(i);
        const QVariant font = itemData(i, Qt::FontRole);
        // An item without a font of its own is drawn in the list's font and must be measured in it
        // too.
        item.font = font.isValid() ? font.value<QFont>() : view()->font();
        item.fontMetrics = QFontMetrics(item.font);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        item.menuHasCheckableItems = true;
        const QSize contents(item.fontMetrics.horizontalAdvance(item.text),
                             item.fontMetrics.height());
        widest = std::max(
            widest, style()->sizeFromContents(QStyle::CT_MenuItem, &item, contents, this).width() +
                        listMargins);
    }
    return widest;
}

// The width is set before the list opens, so that the base class already places it at that width.
void PopUpButton::showPopup()
{
    // Wide enough for the items' pictures and titles, whatever the button's width.
    view()->setMinimumWidth(std::max(width(), listWidth()));
    QComboBox::showPopup();
    // However the list closes (a choice, Escape, a click elsewhere), its window hides.
    QWidget *list = view()->window();
    // If the view's window were the button's own, hiding the whole overlay would count as closing
    // the list. The last check keeps a window that is already watched from being set up again at
    // each opening.
    if (list && list != window() && list != watchedList_) {
        list->installEventFilter(this);
        watchedList_ = list;
    }
}

// Only the hiding of the watched window runs the callback, and only if one is set. The event still
// goes on to QComboBox, which does its own filtering.
bool PopUpButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedList_ && event->type() == QEvent::Hide && closed_)
        closed_();
    return QComboBox::eventFilter(watched, event);
}

} // namespace vistrel
