#pragma once

#include "hud/TemplateIcon.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace vistrel {

// A row of small select-one segments for the dark heads-up bars, each labelled with a text or an
// icon, with its own tooltip. It never takes the keyboard focus, so the overlay keeps its
// shortcuts (and a typed text keeps its caret) while the user clicks it.
class HudSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit HudSegmentedControl(QWidget *parent = nullptr);

    void addSegment(const QString &label, const QString &toolTip = {});
    void addSegment(const TemplateIcon &icon, const QString &toolTip = {});
    int count() const { return int(segments_.size()); }
    QString label(int segment) const;
    QString segmentToolTip(int segment) const;

    // The selected segment, -1 for none.
    int selected() const { return selected_; }
    void setSelected(int segment);

    // The segment under a point of the widget, -1 for none.
    int segmentAt(QPoint p) const;
    QRect segmentRect(int segment) const;

    // Gives the control the width its segments need, 20 points high.
    void sizeToFit();

Q_SIGNALS:
    // A click chose a segment (also when it was already selected).
    void activated(int segment);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Segment {
        QString label;
        TemplateIcon icon;
        QString toolTip;
        int width = 0;
    };
    QFont labelFont() const;

    QList<Segment> segments_;
    int selected_ = -1;
};

} // namespace vistrel
