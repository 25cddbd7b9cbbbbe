#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QStringList>
#include <QWidget>

namespace vistrel::test {

// What Qt shows of the title of a menu item or button: "&&" shows one "&", a lone "&" marks
// the next character as a keyboard mnemonic and is itself not shown.
inline QString shownTitle(const QString &title)
{
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&' && i + 1 < title.size())
            ++i;
        shown += title[i];
    }
    return shown;
}

// Whether Qt would take a character of the title for a mnemonic mark.
inline bool hasMnemonic(const QString &title)
{
    return shownTitle(title).size() + title.count(QStringLiteral("&&")) != title.size();
}

// The titles of the buttons and menu items (actions of menus, tool bars and widgets) in and
// under `root` that would not show as written.
inline QStringList titlesWithMnemonics(const QWidget *root)
{
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets.append(child);
    QStringList found;
    for (const QWidget *widget : widgets) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget);
            button && hasMnemonic(button->text()))
            found.append(button->text());
        for (const QAction *action : widget->actions()) {
            if (hasMnemonic(action->text()))
                found.append(action->text());
        }
    }
    return found;
}

} // namespace vistrel::test
