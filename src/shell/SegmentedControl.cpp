/*
 * Builds a row of checkable buttons, one per label, and leaves the choice to an exclusive button
 * group. Each button's id is its position in the labels, so the group's ids serve directly as
 * segment indexes for reading, setting and signalling.
 */
#include "shell/SegmentedControl.h"

#include "core/Localization.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace vistrel {

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(menuTitle(labels[i]));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Never narrower than its label.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        group_->addButton(button, i);
        row->addWidget(button);
    }
    // idClicked follows clicks, not setChecked(), so setSelected() changes the choice without
    // emitting activated.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::count() const
{
    return int(group_->buttons().size());
}

int SegmentedControl::selected() const
{
    return group_->checkedId();
}

void SegmentedControl::setSelected(int index)
{
    if (QAbstractButton *button = group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // Nothing stored that names a segment: none is selected.
    if (QAbstractButton *checked = group_->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // that one call and then restored.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

QWidget *SegmentedControl::segment(int index) const
{
    return group_->button(index);
}

} // namespace vistrel
