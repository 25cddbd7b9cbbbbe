#include "hud/HudControls.h"

#include "hud/HudStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace vistrel {

namespace {

class SeparatorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.18f));
    }
};

} // namespace

QLabel *hudLabel(const QString &text, qreal size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hudTextColor());
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    return label;
}

QWidget *separator(qreal height, QWidget *parent)
{
    const int h = std::max(0, int(std::lround(height)));
    auto *box = new QWidget(parent);
    box->resize(9, h);
    auto *line = new SeparatorLine(box);
    line->setGeometry(4, 0, 1, h);
    return box;
}

} // namespace vistrel
