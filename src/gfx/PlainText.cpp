/*
 * Applies a LabelLook to labels and keeps labels and tool tips from reading their text as markup.
 * plainLabel hands a new label to stylePlain, which calls showPlain first and then sets font and
 * colour.
 */
#include "gfx/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace vistrel {

void showPlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // "<p>…</p>" with every special character escaped and line breaks kept.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void stylePlain(QLabel *label, const LabelLook &look)
{
    showPlain(label);
    QFont font = label->font();
    font.setPixelSize(look.pixelSize);
    font.setWeight(look.weight);
    label->setFont(font);
    // A valid colour wins over the role; with the default look neither branch runs and the label's
    // colours stay untouched.
    if (look.color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, look.color);
        label->setPalette(palette);
    } else if (look.role != QPalette::WindowText) {
        label->setForegroundRole(look.role);
    }
}

QLabel *plainLabel(const QString &text, const LabelLook &look, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    stylePlain(label, look);
    return label;
}

} // namespace vistrel
