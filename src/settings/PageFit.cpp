/*
 * Moves and resizes a page's child widgets in three passes: label columns first, then single
 * controls too narrow for their text, then wrapping notes that need more height. The widgets' own
 * geometry is the only state between the passes, each of which reads what the one before left.
 * Widths are therefore settled before heights, because a note's height depends on its width.
 */
#include "settings/PageFit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr int kLabelGap = 8;        // between a column label and its control
constexpr int kMinFieldWidth = 120; // a text field never gets narrower than this

bool elides(const QWidget *w)
{
    return w->property("vistrelElides").toBool();
}

QList<QWidget *> controlsOf(QWidget *page)
{
    return page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

bool sameRow(const QWidget *a, const QWidget *b)
{
    // Centres are compared because controls of one row differ in height: a label at y 127, 18
    // high, and a slider at y 124, 22 high, have centres 135 and 134.
    return std::abs(a->geometry().center().y() - b->geometry().center().y()) <= 8;
}

// The controls on w's row that start at or right of x, w itself excluded.
QList<QWidget *> rightOf(QWidget *page, const QWidget *w, int x)
{
    QList<QWidget *> found;
    for (QWidget *other : controlsOf(page))
        if (other != w && sameRow(other, w) && other->x() >= x)
            found.append(other);
    return found;
}

// Moves the controls by dx. A text field or an eliding label among them gives up the room
// instead, while it stays wide enough: it shrinks, and the controls after it stay.
void shift(QList<QWidget *> controls, int dx)
{
    // The order matters, since everything left of the first control that can shrink has to move
    // and everything right of it stays.
    std::sort(controls.begin(), controls.end(),
              [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    for (QWidget *c : std::as_const(controls)) {
        QRect g = c->geometry();
        const bool stretchy = qobject_cast<QLineEdit *>(c) || elides(c);
        // With dx 60 a field 200 wide shrinks to 140 and its right edge stays; one 150 wide would
        // drop to 90, so it moves whole and the next control is tried.
        if (stretchy && g.width() - dx >= kMinFieldWidth) {
            g.setLeft(g.left() + dx);
            c->setGeometry(g);
            return;
        }
        c->setGeometry(g.translated(dx, 0));
    }
}

int textWidth(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A little air before whatever follows on the row.
    return widest + 2 * label->margin() + 2 * label->frameWidth() + 4;
}

void alignColumn(QWidget *page, const QList<QWidget *> &labels)
{
    struct Row {
        QWidget *label;
        QList<QWidget *> controls;
        int start;
    };
    QList<Row> rows;
    int column = 0;
    for (QWidget *label : labels) {
        const QList<QWidget *> controls = rightOf(page, label, label->x() + 1);
        if (controls.isEmpty())
            continue;
        int start = controls.first()->x();
        for (const QWidget *c : controls)
            start = std::min(start, c->x());
        rows.append({label, controls, start});
        // The column never lies left of a row's present start, so rows only move right. A label at
        // 36 that needs 130 asks for 36 + 130 + 8 = 174; a row starting at 166 then moves by 8.
        column = std::max({column, start, label->x() + neededWidth(label) + kLabelGap});
    }
    for (const Row &row : rows) {
        shift(row.controls, column - row.start);
        QRect g = row.label->geometry();
        g.setWidth(column - kLabelGap - g.x());
        row.label->setGeometry(g);
    }
}

void widenToText(QWidget *page)
{
    QList<QWidget *> controls = controlsOf(page);
    std::sort(controls.begin(), controls.end(),
              [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    for (QWidget *c : std::as_const(controls)) {
        const auto *label = qobject_cast<const QLabel *>(c);
        if (elides(c) || (label && label->wordWrap()))
            continue;
        const int grow = neededWidth(c) - c->width();
        if (grow <= 0)
            continue;
        // right() is the last pixel inside the control, so this also catches neighbours that
        // overlap it by up to two pixels.
        const QList<QWidget *> after = rightOf(page, c, c->geometry().right() - 1);
        shift(after, grow);
        c->resize(c->width() + grow, c->height());
    }
}

int growNotes(QWidget *page)
{
    int grown = 0;
    QList<QWidget *> controls = controlsOf(page);
    std::sort(controls.begin(), controls.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    for (QWidget *c : std::as_const(controls)) {
        auto *label = qobject_cast<QLabel *>(c);
        if (!label || !label->wordWrap())
            continue;
        const int grow = label->heightForWidth(label->width()) - label->height();
        if (grow <= 0)
            continue;
        // Taken before the label grows: only controls that start below its old bottom move, those
        // beside it stay.
        const int bottom = label->geometry().bottom();
        for (QWidget *other : controlsOf(page))
            if (other != label && other->y() > bottom)
                other->move(other->x(), other->y() + grow);
        label->resize(label->width(), label->height() + grow);
        grown += grow;
    }
    return grown;
}

} // namespace

void markElidingLabel(QWidget *label)
{
    label->setProperty("vistrelElides", true);
}

int neededWidth(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text().isEmpty() ? 0 : textWidth(label);
    if (qobject_cast<const QAbstractButton *>(control) || qobject_cast<const QComboBox *>(control))
        return control->sizeHint().width();
    return 0;
}

int fitPage(QWidget *page, const QList<QWidget *> &columnLabels)
{
    // Column groups from left to right: the first group's move carries the later ones.
    QMap<int, QList<QWidget *>> groups;
    for (QWidget *label : columnLabels)
        groups[label->x()].append(label);
    // The map's keys are the edges before any move; alignColumn reads each label's current x, so a
    // group carried right by an earlier one is aligned from its new place.
    for (auto it = groups.begin(); it != groups.end(); ++it)
        alignColumn(page, it.value());
    widenToText(page);
    return growNotes(page);
}

} // namespace vistrel
