#pragma once

#include "platform/DesktopEntry.h"

#include <QDialog>
#include <QList>

class QDialogButtonBox;
class QListWidget;

namespace vistrel {

// The list of installed image viewers from which the user picks the application that opens
// saved captures. It opens window-modal without blocking; chosen() follows an OK.
class AppChooser : public QDialog {
    Q_OBJECT
public:
    // `current` is the entry file of the application in use, selected at the start.
    AppChooser(QList<DesktopEntry> viewers, const QString &current, QWidget *parent = nullptr);

    QListWidget *list() const { return list_; }

Q_SIGNALS:
    void chosen(const DesktopEntry &entry);

private:
    QList<DesktopEntry> viewers_;
    QListWidget *list_ = nullptr;
    QDialogButtonBox *buttons_ = nullptr;
};

} // namespace vistrel
