#include "output/Output.h"
#include "core/ExportFormat.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WriteFailure.h"
#include "output/Toast.h"
#include "support/ChildProcess.h"
#include "support/DesktopTools.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>

using namespace vistrel;
using namespace vistrel::test;

namespace {

QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 255));
    return image;
}

// Runs a command without blocking our event loop: the clipboard is served from it.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        Prefs::setSaveDir(folder_.path());
        Prefs::setExportFormat(ExportFormat::png);
    }
    QStringList savedFiles() const
    {
        return QDir(folder_.path()).entryList(QDir::Files, QDir::Name);
    }
    QTemporaryDir folder_;
};

} // namespace

TEST(FileNames, DateNameAndNumberedForms)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(Output::fileName(when, QStringLiteral("png")),
              QStringLiteral("Vistrel 2024-03-05 07.08.09.png"));
    EXPECT_EQ(
        Output::fileName(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), QStringLiteral("heic")),
        QStringLiteral("Vistrel 2024-12-31 23.59.59.heic"));
    const QString name = QStringLiteral("Vistrel 2024-03-05 07.08.09.png");
    EXPECT_EQ(Output::numbered(name, 1), name);
    EXPECT_EQ(Output::numbered(name, 2), QStringLiteral("Vistrel 2024-03-05 07.08.09 (2).png"));
    EXPECT_EQ(Output::numbered(name, 13), QStringLiteral("Vistrel 2024-03-05 07.08.09 (13).png"));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Vistrel \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.png$"))
                    .match(Output::fileName())
                    .hasMatch())
        << Output::fileName().toStdString();
}

TEST_F(OutputTest, FreshNamesAreClaimedWithoutOverwriting)
{
    const QString name = QStringLiteral("Vistrel 2024-03-05 07.08.09.png");
    // Another format of the same second does not make the name taken; a folder does.
    QFile(folder_.filePath(QStringLiteral("Vistrel 2024-03-05 07.08.09.jpg")))
        .open(QIODevice::WriteOnly);
    QDir(folder_.path()).mkdir(QStringLiteral("Vistrel 2024-03-05 07.08.09 (3).png"));
    const QStringList expected = {name, QStringLiteral("Vistrel 2024-03-05 07.08.09 (2).png"),
                                  QStringLiteral("Vistrel 2024-03-05 07.08.09 (4).png")};
    for (int i = 0; i < 3; ++i) {
        const QByteArray data = QByteArray::number(i);
        const Output::Written written = Output::writeFresh(folder_.path(), name, data);
        ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
        EXPECT_EQ(QFileInfo(written.path).fileName(), expected[i]);
        QFile file(written.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), data) << "earlier files are never overwritten";
    }
}

TEST_F(OutputTest, AFailedWriteLeavesNoPartialFile)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    std::optional<ScopedFileSizeLimit> limit(std::in_place, 1000);
    const Output::Written written =
        Output::writeFresh(folder_.path(), QStringLiteral("big.png"), QByteArray(50000, 'x'));
    limit.reset();
    EXPECT_FALSE(written.error.isEmpty());
    EXPECT_TRUE(written.path.isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(u',').toStdString();
}

// The kernel ends the program in the middle of the write, as a kill or a power cut would.
TEST_F(OutputTest, ASaveEndedHalfwayLeavesNoShortImageUnderARealName)
{
    const QString folder = folder_.path();
    const ChildEnd end = runChild(
        [folder] {
            Output::writeFresh(folder, QStringLiteral("Vistrel 2024-03-05 07.08.09.png"),
                               QByteArray(50000, 'x'));
            return 0;
        },
        {.fileSize = 1000, .killOnFileSize = true});
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.code, SIGXFSZ);
    EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(u',').toStdString();

    // The next save still gets the name.
    const Output::Written written =
        Output::writeFresh(folder, QStringLiteral("Vistrel 2024-03-05 07.08.09.png"), "png");
    ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
    EXPECT_EQ(QFileInfo(written.path).fileName(),
              QStringLiteral("Vistrel 2024-03-05 07.08.09.png"));
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Vistrel 2024-03-05 07.08.09.png")});
    // Made with the permissions of any file the user's programs make.
    QFile reference(folder_.filePath(QStringLiteral("reference")));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    reference.close();
    EXPECT_EQ(QFileInfo(written.path).permissions(), QFileInfo(reference).permissions());
}

// On a full disk Save As reports the failure and leaves the file it was to replace as it
// was.
TEST_F(OutputTest, SaveAsOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    const QString chosen = folder_.filePath(QStringLiteral("chosen.png"));
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old file");
    }
    // Noise: about 5 KB of PNG.
    QImage noise(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    QFileDialog *dialog = Output::saveAs(noise);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    // The image's few kilobytes stay in the file's buffer until its last flush, which is
    // the write that fails.
    std::optional<ScopedFileSizeLimit> limit(std::in_place, 1000);
    QMetaObject::invokeMethod(dialog, "fileSelected", Q_ARG(QString, chosen));
    const bool toasted = waitUntil(
        [&] { return toastText().startsWith(LF(QStringLiteral("保存失败：%@"), {QString()})); });
    limit.reset();
    EXPECT_TRUE(toasted) << toastText().toStdString();
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the user's old file");
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("chosen.png")});
    dialog->reject();
}

TEST_F(OutputTest, SavingTwiceInOneSecondNumbersTheSecond)
{
    const QImage image = sample(64, 48);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A retry starts from an empty folder: the names of a failed attempt would take the
        // plain name of the new second.
        for (const QString &name : QDir(folder_.path()).entryList(QDir::Files))
            QFile::remove(folder_.filePath(name));
        const std::optional<QString> first = QCoro::waitFor(Output::save(image));
        const std::optional<QString> second = QCoro::waitFor(Output::save(image));
        ASSERT_TRUE(first && second);
        const QString a = QFileInfo(*first).fileName(), b = QFileInfo(*second).fileName();
        if (a.left(27) != b.left(27))
            continue; // the clock turned a second between the two: try again
        EXPECT_TRUE(a.endsWith(QStringLiteral(".png")) && !a.contains(u'('));
        EXPECT_EQ(b, a.chopped(4) + QStringLiteral(" (2).png"));
        const QImage read(*second);
        EXPECT_EQ(read.size(), image.size());
        EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), image);
        return;
    }
    FAIL() << "never two saves in the same second";
}

TEST_F(OutputTest, SaveFailuresAreReportedNotSilent)
{
    struct Case {
        const char *name;
        QString folder;
        QImage image;
    };
    // /proc accepts no new files, not even from root; a null image cannot be encoded.
    const Case cases[] = {{"unwritable folder", QStringLiteral("/proc"), sample(8, 8)},
                          {"image that cannot be encoded", folder_.path(), QImage()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Prefs::setSaveDir(c.folder);
        Toast::show(QStringLiteral("before"));
        const std::optional<QString> path = QCoro::waitFor(Output::save(c.image));
        EXPECT_FALSE(path.has_value());
        const QString prefix = LF(QStringLiteral("保存失败：%@"), {QString()});
        EXPECT_TRUE(toastText().startsWith(prefix)) << toastText().toStdString();
        EXPECT_GT(toastText().size(), prefix.size()) << "with the reason";
    }
    EXPECT_TRUE(savedFiles().isEmpty());
}

// A save into a full folder says which folder and why, and, when the image went to the
// clipboard all the same (the Save of a capture), that it can be pasted; nothing is left in
// the folder.
TEST_F(OutputTest, ASaveIntoAFullFolderNamesTheFolderTheReasonAndTheCopy)
{
    const QString full = folder_.filePath(QStringLiteral("full"));
    const SmallFileSystem small(full);
    if (!small.mounted())
        GTEST_SKIP() << "a small file system needs root (mount tmpfs)";
    ASSERT_TRUE(small.fill());
    Prefs::setSaveDir(full);
    struct Case {
        const char *name;
        ExportFormat::Case format;
        bool copy;
    };
    // PNG shares one encoding between the clipboard and the file; JPEG copies, then saves.
    const Case cases[] = {{"save", ExportFormat::png, false},
                          {"copy and save, PNG", ExportFormat::png, true},
                          {"copy and save, JPEG", ExportFormat::jpg, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Prefs::setExportFormat(c.format);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const QImage image = sample(200, 120);
        const std::optional<QString> path =
            QCoro::waitFor(c.copy ? Output::copyAndSave(image, 1.0) : Output::save(image));
        EXPECT_FALSE(path.has_value());
        EXPECT_EQ(toastText(), saveFailedMessage(folderFailure(full, ENOSPC), c.copy));
        EXPECT_TRUE(toastText().contains(full) &&
                    toastText().contains(L(QStringLiteral("磁盘已满"))))
            << toastText().toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->hasImage(), c.copy);
        EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("filler")});
    }
}

TEST_F(OutputTest, AnUnusableFolderSaysOnceWhereTheFileWent)
{
    // A folder that cannot exist: a file stands where its parent should be.
    QFile blocker(folder_.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Prefs::setSaveDir(folder_.filePath(QStringLiteral("a file/shots")));
    QStringList written;
    for (int i = 0; i < 2; ++i) {
        Toast::show(QStringLiteral("before"));
        const std::optional<QString> path = QCoro::waitFor(Output::save(sample(8, 8)));
        ASSERT_TRUE(path.has_value());
        written << *path;
        EXPECT_EQ(QFileInfo(*path).absolutePath(), Prefs::saveDir());
        if (i == 0) {
            EXPECT_TRUE(waitUntil([&] {
                return toastText() == LF(QStringLiteral("保存位置不可用，已存到：%@"), {*path});
            })) << toastText().toStdString();
        } else {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(toastText(), QStringLiteral("before")) << "once is enough";
        }
    }
    for (const QString &path : std::as_const(written))
        QFile::remove(path);
}

TEST_F(OutputTest, CopyOffersTheImageWithItsScaleAndFullSizePng)
{
    const QImage image = sample(600, 400);
    Output::copy(image, 2.0);

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QImage ours = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(ours.size(), QSize(600, 400));
    EXPECT_EQ(ours.deviceIndependentSize(), QSizeF(300, 200));

    // What another program gets.
    const QByteArray targets =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("TARGETS"), QStringLiteral("-o")})
            .value_or(QByteArray());
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    const QByteArray png =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-o")})
            .value_or(QByteArray());
    ASSERT_TRUE(png.startsWith("\x89PNG")) << png.left(16).toHex().toStdString();
    const QImage pasted = QImage::fromData(png, "PNG");
    EXPECT_EQ(pasted.size(), QSize(600, 400));
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_ARGB32), image);
}

// A save of a capture also copies it: one PNG encoding serves both, so another program
// pastes exactly the bytes of the file, and the in-process image keeps its scale.
TEST_F(OutputTest, CopyAndSaveShareOnePngWithTheClipboard)
{
    const QImage image = sample(320, 200);
    const std::optional<QString> path = QCoro::waitFor(Output::copyAndSave(image, 2.0));
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_EQ(QImage::fromData(saved, "PNG").convertToFormat(QImage::Format_ARGB32), image);

    const QByteArray pasted =
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-o")})
            .value_or(QByteArray());
    EXPECT_EQ(pasted, saved);
    const QImage ours =
        qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    EXPECT_EQ(ours.deviceIndependentSize(), QSizeF(160, 100));
}

// The save's log line tells how long the PNG took to encode, also when the encoding ran
// before the save, in the task whose bytes the clipboard shares.
TEST_F(OutputTest, SaveLogGivesTheEncodingTimeOfThePngSharedWithTheClipboard)
{
    // Noise that no PNG compresses takes many milliseconds to encode.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QDir().mkpath(PerfMonitor::dir());
    ASSERT_TRUE(QCoro::waitFor(Output::copyAndSave(noise, 1.0)));
    ASSERT_TRUE(PerfMonitor::flush());
    QFile log(PerfMonitor::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QString line;
    for (const QString &l : QString::fromUtf8(log.readAll()).split(u'\n'))
        if (l.contains(QStringLiteral("保存：1600x1200 png")))
            line = l;
    const QRegularExpressionMatch encoding =
        QRegularExpression(QStringLiteral("编码 (\\d+) ms")).match(line);
    ASSERT_TRUE(encoding.hasMatch()) << line.toStdString();
    EXPECT_GT(encoding.captured(1).toInt(), 0) << line.toStdString();
}

TEST_F(OutputTest, CopyTextIsPlainText)
{
    Output::copyText(QStringLiteral("识别的文字 text"));
    EXPECT_EQ(clipboardText(), QStringLiteral("识别的文字 text"));
}

TEST_F(OutputTest, SaveAsStartsInTheScreenshotsFolderAndWritesTheChosenFile)
{
    const QImage image = sample(32, 32);
    // The proposed name carries the time: the clock may turn a second while the dialog opens.
    const QString nameBefore = Output::fileName();
    QFileDialog *dialog = Output::saveAs(image);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder_.path()).canonicalPath());
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    EXPECT_TRUE(proposed == nameBefore || proposed == Output::fileName()) << proposed.toStdString();

    const QString chosen = folder_.filePath(QStringLiteral("chosen.png"));
    QMetaObject::invokeMethod(dialog, "fileSelected", Q_ARG(QString, chosen));
    ASSERT_TRUE(waitUntil([&] {
        return toastText() == LF(QStringLiteral("已保存：%@"), {QStringLiteral("chosen.png")});
    })) << toastText().toStdString();
    EXPECT_EQ(QImage(chosen).size(), QSize(32, 32));
    dialog->reject();
}

TEST_F(OutputTest, SaveAsWritesTheFormatItsNameSays)
{
    // The chosen format is JPG; the typed name decides when it names an image format.
    Prefs::setExportFormat(ExportFormat::jpg);
    struct Case {
        const char *typed;
        const char *written;
        const char *format; // as QImageReader names it
    };
    const Case cases[] = {
        {"typed.png", "typed.png", "png"},      {"photo.JPEG", "photo.JPEG", "jpeg"},
        {"scan.tif", "scan.tif", "tiff"},       {"plain", "plain.jpg", "jpeg"},
        {"notes.txt", "notes.txt.jpg", "jpeg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        QFileDialog *dialog = Output::saveAs(sample(16, 16));
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        QMetaObject::invokeMethod(dialog, "fileSelected",
                                  Q_ARG(QString, folder_.filePath(QString::fromUtf8(c.typed))));
        const QString written = folder_.filePath(QString::fromUtf8(c.written));
        ASSERT_TRUE(waitUntil([&] {
            return toastText() == LF(QStringLiteral("已保存：%@"), {QFileInfo(written).fileName()});
        })) << toastText().toStdString();
        QImageReader reader(written);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        dialog->reject();
        Toast::dismiss();
    }
}

TEST_F(OutputTest, CancellingSaveAsWritesNothing)
{
    Toast::show(QStringLiteral("before"));
    QPointer<QFileDialog> dialog = Output::saveAs(sample(8, 8));
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); }));
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "the dialog deletes itself";
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_EQ(toastText(), QStringLiteral("before"));
}
