#pragma once

#include "hud/SymbolIcons.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace vistrel {

// The capsule button of the scrolling capture's toolbar: a symbol and a label, drawn
// entirely by itself.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { segment, accent };

    PillButton(const QString &title, const SymbolName &symbol, Style style,
               QWidget *parent = nullptr);

    Style style() const { return style_; }
    QString label() const { return label_; }
    SymbolName symbol() const { return symbol_; }
    bool running() const { return running_; }
    bool hover() const { return hover_; }

    // Label, symbol and running state together (the automatic-scrolling switch).
    void set(const QString &title, const SymbolName &symbol, bool running);

    bool selected() const { return selected_; }
    void setSelected(bool selected);

    // The colours the button draws with now: fill (transparent for none) and text.
    QColor fillColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Style style_;
    QString label_;
    SymbolName symbol_;
    bool running_ = false;
    bool hover_ = false;
    bool selected_ = false;
};

// The toolbar's white rounded background; a drag on it moves the toolbar.
class ToolbarBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPoint grab_;
};

// The light capsule behind the two direction buttons.
class SegmentTrack : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The dashed blue outline just outside the region; its window is shaped to the 3-point ring
// around the region, so nothing of it lies over the captured pixels.
class BorderView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// The dark box with the stitching failure message, shown over the region.
class FailMessageView : public QWidget {
    Q_OBJECT
public:
    explicit FailMessageView(QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label_;
};

} // namespace vistrel
