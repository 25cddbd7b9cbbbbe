#pragma once

#include <QList>

class QWidget;

namespace vistrel {

// Fits the controls of one settings page to their texts in the interface language, keeping
// the page's arrangement (controls keep their rows and their order):
// - the labels marked as column labels (grouped by their left edge) are followed by their
//   row's controls at one x per group, far enough right for the widest label of the group;
// - a label, button, check box or pop-up narrower than its text grows, and the controls to
//   its right on its row move along; a text field or eliding label on the way gives that
//   room up instead, down to a sensible width;
// - a wrapping note that needs more lines grows, and everything below it moves down.
// Returns how far the page's content grew downwards; the page itself is not resized.
int fitPage(QWidget *page, const QList<QWidget *> &columnLabels);

// Marks a label that shortens its text on purpose (a path elided in the middle): it is left
// as it is.
void markElidingLabel(QWidget *label);

// The width the control needs to show its whole text; 0 for controls without text.
int neededWidth(const QWidget *control);

} // namespace vistrel
