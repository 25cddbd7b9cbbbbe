#pragma once

#include <QString>

class QLabel;

namespace vistrel {

// Text this program did not write (a service's message, a file or folder name, recognized
// text, a layer name, an engine's error) is shown as it is, never as markup: Qt would
// otherwise guess rich text from it, render its tags and load the files its <img> tags
// name.

// Makes the label show its text as plain text, whatever it holds.
void showPlain(QLabel *label);

// A tool tip that shows the text as it is. Tool tips have no text format of their own and
// guess rich text from the content, so the text goes in escaped, as rich text that wraps
// long lines; an empty text stays empty (no tool tip).
QString plainToolTip(const QString &text);

} // namespace vistrel
