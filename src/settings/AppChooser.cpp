/*
 * Fills a list with one row per viewer and turns the accepted row back into its DesktopEntry for
 * chosen(). Activating a row and pressing the accept button both end in accept(), so one handler
 * on accepted serves both. Rejecting emits nothing.
 */
#include "settings/AppChooser.h"

#include "core/Localization.h"
#include "gfx/PlainText.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vistrel {

namespace {

QIcon iconOf(const DesktopEntry &entry)
{
    // An icon given as a full path, such as /usr/share/pixmaps/a.png, is loaded from that file; a
    // bare name such as image-viewer is looked up in the icon theme.
    if (QFileInfo(entry.icon).isAbsolute())
        return QIcon(entry.icon);
    return QIcon::fromTheme(entry.icon);
}

} // namespace

AppChooser::AppChooser(QList<DesktopEntry> viewers, const QString &current, QWidget *parent)
    : QDialog(parent), viewers_(std::move(viewers))
{
    setWindowTitle(L(QStringLiteral("选择打开截图的应用")));
    auto *layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setIconSize(QSize(24, 24));
    for (qsizetype i = 0; i < viewers_.size(); ++i) {
        auto *item = new QListWidgetItem(iconOf(viewers_[i]), viewers_[i].name, list_);
        item->setToolTip(plainToolTip(viewers_[i].file));
        if (viewers_[i].file == current)
            list_->setCurrentItem(item);
    }
    layout->addWidget(list_);
    if (viewers_.isEmpty())
        layout->addWidget(new QLabel(L(QStringLiteral("没有找到能打开图片的应用")), this));

    buttons_ = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons_->addButton(menuTitle(L(QStringLiteral("好"))), QDialogButtonBox::AcceptRole);
    buttons_->addButton(menuTitle(L(QStringLiteral("取消"))), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // The preselection above happened before currentRowChanged was connected, so the button's
    // first state has to be set here.
    ok->setEnabled(list_->currentItem() != nullptr);
    layout->addWidget(buttons_);
    resize(360, 420);

    connect(list_, &QListWidget::currentRowChanged, ok,
            [ok](int row) { ok->setEnabled(row >= 0); });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, [this] {
        // Row numbers index viewers_ directly because the items were added in its order; sorting
        // the list would break this. Without a current row it is -1, and nothing is emitted.
        const int row = list_->currentRow();
        if (row >= 0 && row < viewers_.size())
            Q_EMIT chosen(viewers_[row]);
    });
}

} // namespace vistrel
