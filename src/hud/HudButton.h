#pragma once

#include <QAbstractButton>

namespace vistrel {

// What every button of the heads-up bars shares: a fixed size, the pointing-hand cursor,
// no keyboard focus (the overlay keeps it for its shortcuts), no hover look, and a tag that
// tells the receiver which choice it stands for.
class HudButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HudButton(QSize size, QWidget *parent = nullptr);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override { return size(); }

protected:
    // Called after every assignment of isOn; the default redraws.
    virtual void onStateChanged() { update(); }

private:
    int tag_ = 0;
    bool on_ = false;
};

} // namespace vistrel
