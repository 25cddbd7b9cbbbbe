#pragma once

#include <QComboBox>

#include <functional>

namespace vistrel {

// A pop-up button for the dark bars: a combo box in dark colours that never takes the
// keyboard focus. Items can be hidden from its list. A callback runs once its list has
// closed, for the overlay to take back the keyboard grab that the list borrowed.
class PopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit PopUpButton(QWidget *parent = nullptr);

    void setItemHidden(int index, bool hidden);
    bool isItemHidden(int index) const;

    void setPopupClosed(std::function<void()> closed) { closed_ = std::move(closed); }

    void showPopup() override;
    // The width of the open list that shows every item whole.
    int listWidth() const;
    // Room beside what the style asks for an item: the list's frame and a little air.
    static constexpr int listMargins = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> closed_;
    QObject *watchedList_ = nullptr;
};

} // namespace vistrel
