#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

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

// How a label of the program's windows looks: the pixel size and weight of its font and the
// colour of its text; without a colour, the text takes `role` of the palette.
struct LabelLook {
    int pixelSize = 13;
    QFont::Weight weight = QFont::Normal;
    QColor color;
    QPalette::ColorRole role = QPalette::WindowText;
};

// Gives the label that look, its text shown plain.
void stylePlain(QLabel *label, const LabelLook &look);

// A label of that look showing `text` plain.
QLabel *plainLabel(const QString &text, const LabelLook &look, QWidget *parent);

} // namespace vistrel
