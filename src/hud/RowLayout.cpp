#include "hud/RowLayout.h"

#include <QWidget>

#include <cmath>

namespace vistrel {

RowFrames rowFrames(const QList<QSizeF> &sizes, qreal height, qreal padding, qreal spacing)
{
    RowFrames row;
    qreal x = padding;
    for (const QSizeF &size : sizes) {
        row.frames.append(QRectF(QPointF(x, (height - size.height()) * 0.5), size));
        x += size.width() + spacing;
    }
    row.width = x - spacing + padding;
    return row;
}

qreal layoutRow(const QList<QWidget *> &views, QWidget *container, qreal height, qreal padding,
                qreal spacing)
{
    const QList<QWidget *> children =
        container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (views.contains(child))
            continue;
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }

    QList<QSizeF> sizes;
    sizes.reserve(views.size());
    for (const QWidget *view : views)
        sizes.append(QSizeF(view->size()));
    const RowFrames row = rowFrames(sizes, height, padding, spacing);

    for (qsizetype i = 0; i < views.size(); ++i) {
        QWidget *view = views[i];
        const QRectF &frame = row.frames[i];
        // The frames count up from the bottom; widget positions count down from the top.
        const qreal top = height - (frame.y() + frame.height());
        // A control made for a container that already shows stays hidden until it is shown
        // itself; one hidden on purpose stays hidden.
        const bool hiddenOnPurpose =
            view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (view->parentWidget() != container)
            view->setParent(container);
        if (!hiddenOnPurpose)
            view->show();
        view->move(int(std::lround(frame.x())), int(std::lround(top)));
        view->raise();
    }
    container->resize(int(std::ceil(row.width - 1e-9)), int(std::ceil(height - 1e-9)));
    return row.width;
}

} // namespace vistrel
