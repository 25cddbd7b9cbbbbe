#include "record/RecordResultWindow.h"

#include "record/RecordResultSteps.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WriteFailure.h"
#include "output/Toast.h"
#include "platform/DesktopLauncher.h"
#include "record/CopiedFile.h"
#include "record/GifExporter.h"
#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/TrimBar.h"
#include "record/VideoFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>

// The four buttons of the result window: save, copy, GIF and trim.

namespace vistrel {

using namespace resultwindow;

void RecordResultWindow::copyTo(const QString &destination, SaveKind kind)
{
    // Through a hidden file beside the destination: a file that Save As replaces stays as it
    // was until the copy is complete, and a full disk leaves no short file behind.
    setBusy(true);
    const QString source = path_;
    const bool mix = unmixed_;
    struct Result {
        bool ok = false;
        QString error;
        QString unmixed; // why the microphone stayed a track of its own
    };
    inBackground<Result>(
        [source, destination, mix] {
            Result r;
            if (mix) {
                // The temporary folder had no room for the mix-down: it is made in the
                // program's cache folder and moved into place from there.
                const record::CopiedFile::Copy copy = record::CopiedFile::makeCopy(source, true);
                if (!copy.mixed)
                    r.unmixed = copy.error;
                if (!copy.path.isEmpty()) {
                    r.ok = record::moveComplete(copy.path, destination, &r.error);
                    record::CopiedFile::dropCopy(copy.path);
                }
            }
            // A failure names the folder and the reason.
            if (!r.ok)
                r.ok = record::copyComplete(source, destination, &r.error);
            // A run that ends before the window closes does not bring it back a second time.
            if (r.ok)
                record::noteSaved(source, destination);
            return r;
        },
        [this, destination, kind](Result r) {
            if (!closed_ && !quitting_)
                setBusy(false);
            // The screenshots folder set in the settings cannot be written: the copy went to
            // the Desktop, and the user hears where.
            const bool elsewhere = kind != SaveKind::saveAs &&
                                   Prefs::standsInForSaveDir(QFileInfo(destination).path());
            if (!r.ok) {
                PerfMonitor::log(QStringLiteral("录屏保存失败：") + r.error);
                if (kind == SaveKind::update && elsewhere)
                    Toast::show(LF(QStringLiteral("副本没能更新：%@"), {r.error}), 3);
                else if (kind == SaveKind::update)
                    Toast::show(LF(QStringLiteral("截图文件夹里的副本没能更新：%@"), {r.error}), 3);
                else
                    Toast::show(saveFailedMessage(r.error), 3);
            } else {
                savedPath_ = destination;
                savedStale_ = false;
                if (!r.unmixed.isEmpty()) {
                    PerfMonitor::log(QStringLiteral("保存的录屏没能合成声音：") + r.unmixed);
                    Toast::show(
                        LF(QStringLiteral("已保存，但麦克风没能合进声音，是单独的第二条音轨（%@）"),
                           {r.unmixed}),
                        4);
                } else if (kind == SaveKind::saveAs) {
                    Toast::show(L(QStringLiteral("已保存")));
                } else if (kind == SaveKind::update && elsewhere) {
                    // The copy was saved where the screenshots folder stood in: named as it is.
                    Toast::show(LF(QStringLiteral("已更新副本：%@"),
                                   {QDir::toNativeSeparators(destination)}),
                                4);
                } else if (kind == SaveKind::update) {
                    Toast::show(L(QStringLiteral("已更新截图文件夹里的副本")));
                } else if (elsewhere) {
                    Toast::show(LF(QStringLiteral("保存位置不可用，已存到：%@"),
                                   {QDir::toNativeSeparators(destination)}),
                                4);
                } else {
                    Toast::show(L(QStringLiteral("已保存到截图文件夹")));
                }
                if (kind != SaveKind::saveAs)
                    buttons_[0]->setToolTip(
                        // The path is the user's: shown as it is, never read as markup.
                        elsewhere ? Qt::convertFromPlainText(LF(
                                        QStringLiteral("已保存到 %@，再点一次在文件管理器中显示"),
                                        {QDir::toNativeSeparators(destination)}))
                                  : L(QStringLiteral("已保存，再点一次在文件管理器中显示")));
            }
            if (!closed_ && !quitting_)
                refreshInfo();
        });
}

void RecordResultWindow::save(bool saveAs)
{
    if (saveAs) {
        auto *dialog = new QFileDialog(this, QString(), Prefs::saveDir());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("MPEG-4 (*.mp4)"));
        dialog->setDefaultSuffix(QStringLiteral("mp4"));
        dialog->selectFile(QFileInfo(path_).fileName());
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString &file) { copyTo(file, SaveKind::saveAs); });
        dialog->open();
        return;
    }
    if (!savedPath_.isEmpty() && QFileInfo::exists(savedPath_)) {
        // Older than the recording (a trim could not update it): brought up to date first.
        if (savedStale_)
            copyTo(savedPath_, SaveKind::update);
        else
            DesktopLauncher::shared().reveal(savedPath_);
        return;
    }
    QDir().mkpath(Prefs::saveDir());
    copyTo(record::uniquePath(Prefs::saveDir(), QFileInfo(path_).fileName()), SaveKind::folder);
}

void RecordResultWindow::copyFile()
{
    // What the window shows: the saved copy while it is the same recording, else a copy of
    // the recording of its own that a paste finds also after the window or the program has
    // ended (the clipboard offers only its path).
    if (!savedPath_.isEmpty() && !savedStale_ && QFileInfo::exists(savedPath_)) {
        record::CopiedFile::offer(savedPath_);
        Toast::show(L(QStringLiteral("已复制视频，可以直接粘贴")));
        return;
    }
    setBusy(true);
    const QString path = path_;
    const bool mix = unmixed_;
    inBackground<record::CopiedFile::Copy>(
        [path, mix] { return record::CopiedFile::makeCopy(path, mix); },
        [this, mix](record::CopiedFile::Copy copy) {
            if (!closed_ && !quitting_)
                setBusy(false);
            if (copy.path.isEmpty()) {
                PerfMonitor::log(QStringLiteral("录屏复制失败：") + copy.error);
                Toast::show(LF(QStringLiteral("复制失败：%@"), {copy.error}), 3);
                return;
            }
            record::CopiedFile::offer(copy.path);
            if (mix && !copy.mixed) {
                PerfMonitor::log(QStringLiteral("复制的录屏没能合成声音：") + copy.error);
                Toast::show(
                    LF(QStringLiteral("已复制，但麦克风没能合进声音，是单独的第二条音轨（%@）"),
                       {copy.error}),
                    4);
            } else {
                Toast::show(L(QStringLiteral("已复制视频，可以直接粘贴")));
            }
        });
}

void RecordResultWindow::exportGif()
{
    setBusy(true, L(QStringLiteral("正在导出 GIF…")));
    const QString source = path_;
    QDir().mkpath(Prefs::saveDir());
    const QString destination = record::uniquePath(
        Prefs::saveDir(), QFileInfo(path_).completeBaseName() + QStringLiteral(".gif"));
    QPointer<RecordResultWindow> self(this);
    struct Result {
        bool ok = false;
        bool writeFailed = false;
        QString error;
    };
    inBackground<Result>(
        [source, destination, self] {
            Result r;
            r.ok = record::GifExporter::exportGif(
                source, destination,
                [self](double p) {
                    QMetaObject::invokeMethod(qApp, [self, p] {
                        if (self && !self->closed_)
                            self->info_->setText(LF(QStringLiteral("正在导出 GIF… %@%%"),
                                                    {QString::number(int(p * 100))}));
                    });
                },
                &r.error, {}, &r.writeFailed);
            if (!r.ok)
                PerfMonitor::log(QStringLiteral("GIF 导出失败：%1: %2").arg(destination, r.error));
            return r;
        },
        [this, destination](Result r) {
            if (!quitting_) {
                setBusy(false);
                refreshInfo();
            }
            if (r.ok) {
                record::CopiedFile::offer(destination);
                if (Prefs::standsInForSaveDir(QFileInfo(destination).path()))
                    Toast::show(LF(QStringLiteral("保存位置不可用，GIF 已存到：%@，并已复制"),
                                   {QDir::toNativeSeparators(destination)}),
                                4);
                else
                    Toast::show(L(QStringLiteral("GIF 已保存到截图文件夹，并已复制")), 2.5);
            } else if (r.writeFailed) {
                // Where and why: a full or read-only folder is for the user to mend.
                Toast::show(
                    LF(QStringLiteral("GIF 导出失败：没能写进 %@（%@）"),
                       {QDir::toNativeSeparators(QFileInfo(destination).absolutePath()), r.error}),
                    4);
            } else {
                Toast::show(L(QStringLiteral("GIF 导出失败")), 2.5);
            }
        });
}

void RecordResultWindow::trim()
{
    if (trimBar_->duration() <= 0)
        return;
    // A range shorter than a tenth of a second would leave no picture.
    if (trimBar_->end() - trimBar_->start() < 100) {
        Toast::show(L(QStringLiteral("剪辑范围太短，至少要 0.1 秒")), 3);
        return;
    }
    applyTrim(trimBar_->start(), trimBar_->end());
}

void RecordResultWindow::applyTrim(qint64 startMs, qint64 endMs)
{
    setBusy(true, L(QStringLiteral("正在剪辑…")));
    detachPlayer();
    const QString path = path_;
    const QString work = workFile(path_);
    const QString saved = savedPath_;
    struct Result {
        bool ok = false;
        QString error;
        QString savedError; // the saved copy could not be updated
    };
    inBackground<Result>(
        [path, work, saved, startMs, endMs] {
            Result r;
            r.ok = record::trimVideo(path, work, startMs / 1000.0, endMs / 1000.0, &r.error);
            // The recording changes: it is no longer the one that was saved.
            if (r.ok)
                record::forgetSaved(path);
            r.ok = r.ok && replaceWith(work, path, &r.error);
            if (!r.ok)
                QFile::remove(work);
            // The saved copy carries the trimmed recording under its old name; the old copy
            // stays until the new one is complete.
            if (r.ok && !saved.isEmpty()) {
                if (record::copyComplete(path, saved, &r.savedError))
                    record::noteSaved(path, saved);
                else if (r.savedError.isEmpty())
                    r.savedError = QStringLiteral("?");
            }
            return r;
        },
        [this](Result r) {
            if (!r.ok) {
                PerfMonitor::log(QStringLiteral("录屏剪辑失败：") + r.error);
                Toast::show(LF(QStringLiteral("剪辑失败：%@"), {r.error}), 3);
            } else if (!r.savedError.isEmpty()) {
                savedStale_ = true;
                PerfMonitor::log(QStringLiteral("剪辑后截图文件夹里的副本没能更新：") +
                                 r.savedError);
                if (Prefs::standsInForSaveDir(QFileInfo(savedPath_).path()))
                    Toast::show(LF(QStringLiteral("已剪好，但副本没能更新：%@"), {r.savedError}),
                                3);
                else
                    Toast::show(LF(QStringLiteral("已剪好，但截图文件夹里的副本没能更新：%@"),
                                   {r.savedError}),
                                3);
            } else {
                savedStale_ = false;
                Toast::show(L(QStringLiteral("已剪好")));
            }
            if (closed_ || quitting_)
                return;
            setBusy(false);
            attachPlayer();
            refreshInfo();
        });
}

} // namespace vistrel
