#pragma once

#include <QLabel>
#include <QString>

namespace vistrel {

// The AI window's status line beside the gear: right-aligned, on as many lines as its box
// holds. A longer text (a long service message) is shortened with "…"; the whole of it,
// and the message behind it when that differs, shows on hover, can be selected, and its
// menu copies all of it. Outside text is shown as it is, never as markup.
class AIStatusLine : public QLabel {
public:
    explicit AIStatusLine(QWidget *parent);

    // The text and the message behind it (shown on hover; none for the program's own hints).
    void setStatus(const QString &text, const QString &detail = {});
    const QString &status() const { return text_; }
    const QString &detail() const { return detail_; }
    // Shows the text again for the line's current size (done whenever the size changes).
    void refit();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString text_;
    QString detail_;
};

} // namespace vistrel
