#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace vistrel {

// A row of joined buttons of which exactly one is selected.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    int count() const;
    // The selected segment; -1 when none is (a stored choice that names no segment).
    int selected() const;
    void setSelected(int index);

    // The segment's button, for tests and accessibility.
    QWidget *segment(int index) const;

Q_SIGNALS:
    // The user picked a segment.
    void activated(int index);

private:
    QButtonGroup *group_;
};

} // namespace vistrel
