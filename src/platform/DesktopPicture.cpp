/*
 * Finds the desktop background by trying two sources in an order taken from XDG_CURRENT_DESKTOP
 * and returning the first image that is not null. The GNOME source runs gsettings, turns its
 * quoted output into a local path and decodes that file; the other cuts the screen's part out of
 * the root window's pixmap. A step that fails yields an empty value, which sends control on to the
 * next key or source. load() merely moves read() to a pool thread, since read() waits for
 * processes and files.
 */
#include "platform/DesktopPicture.h"

#include "platform/SafeFile.h"
#include "platform/X11RootPixmap.h"
#include "platform/XConnection.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <optional>

#include <algorithm>

namespace vistrel {

namespace {

// Limits each single wait: a gsettings call that hangs can take two of them, 6 seconds, before it
// is given up.
constexpr int kToolTimeoutMs = 3000;
// A desktop picture larger than this is not decoded (a broken or hostile file).
constexpr qint64 kMaxPicturePixels = qint64(16384) * 16384;

std::optional<QByteArray> gsettingsGet(const QString &program, const QString &schema,
                                       const QString &key)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("get"), schema, key});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Also false when the program could not be started, so that case ends in nullopt too.
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(kToolTimeoutMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QImage loadPicture(const QString &path)
{
    if (path.isEmpty())
        return {};
    const std::unique_ptr<QFile> file = SafeFile::openRegular(path);
    if (!file)
        return {};
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before decoding, so an oversized picture costs no pixel memory. The
    // 64-bit product matters: 65536 x 65536 would wrap to 0 in 32 bits and pass. A format that
    // cannot tell its size is decoded without this check.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    return reader.read();
}

QImage gnomePicture()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return {};
    const QString background = QStringLiteral("org.gnome.desktop.background");
    QStringList keys{QStringLiteral("picture-uri")};
    const std::optional<QByteArray> scheme = gsettingsGet(
        gsettings, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));
    // The dark picture goes in front of the normal one, which stays as the fallback when the dark
    // key is missing or its file cannot be loaded.
    if (scheme && DesktopPicture::prefersDark(*scheme))
        keys.prepend(QStringLiteral("picture-uri-dark"));
    for (const QString &key : keys) {
        const std::optional<QByteArray> uri = gsettingsGet(gsettings, background, key);
        if (!uri)
            continue;
        QImage picture = loadPicture(DesktopPicture::fileFromGSettings(*uri));
        if (!picture.isNull())
            return picture;
    }
    return {};
}

} // namespace

QFuture<QImage> DesktopPicture::load(QThreadPool *pool, const QRect &nativeScreen)
{
    // The rectangle is captured by value because load() returns before the reading is done.
    return QtConcurrent::run(pool, [nativeScreen] { return read(nativeScreen); });
}

QList<DesktopPicture::Source> DesktopPicture::sources(const QString &currentDesktop)
{
    // XDG_CURRENT_DESKTOP: a colon-separated list such as "ubuntu:GNOME" or
    // "GNOME-Classic:GNOME".
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // A prefix match on each entry: "ubuntu:GNOME" and "GNOME-Classic" count as GNOME, "KDE" and
    // an empty variable do not.
    const bool gnome = std::any_of(desktops.begin(), desktops.end(), [](const QString &d) {
        return d.startsWith(QLatin1String("GNOME"), Qt::CaseInsensitive);
    });
    if (gnome)
        return {Source::gnomeSetting, Source::rootWindow};
    return {Source::rootWindow, Source::gnomeSetting};
}

QImage DesktopPicture::read(const QRect &nativeScreen)
{
    for (const Source source : sources(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        // Only the root pixmap is cut to the screen; the GNOME picture comes back whole, at its
        // own size.
        const QImage picture =
            source == Source::gnomeSetting
                ? gnomePicture()
                : screenPart(readRootPixmap(XConnection::shared()), nativeScreen);
        if (!picture.isNull())
            return picture;
    }
    return {};
}

QString DesktopPicture::fileFromGSettings(const QByteArray &output)
{
    QString text = QString::fromUtf8(output).trimmed();
    // A GVariant text: in single (or double) quotes, with backslash escapes.
    if (text.size() < 2)
        return {};
    const QChar quote = text.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || text.back() != quote)
        return {};
    QString value;
    // Walks the text between the quotes. A backslash is dropped and the character after it kept,
    // so 'a\'b' becomes a'b; the bound i + 2 keeps the closing quote from being taken as an
    // escaped character.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 2 < text.size())
            c = text[++i];
        value.append(c);
    }
    // The file scheme is required, so a bare path gives an empty text; percent escapes are
    // decoded, a%20b.png becoming "a b.png".
    const QUrl url(value);
    if (!url.isValid() || !url.isLocalFile())
        return {};
    return url.toLocalFile();
}

bool DesktopPicture::prefersDark(const QByteArray &colorSchemeOutput)
{
    // The quotes belong to the comparison because gsettings prints them around the value.
    return colorSchemeOutput.trimmed() == "'prefer-dark'";
}

QImage DesktopPicture::screenPart(const QImage &root, const QRect &nativeScreen)
{
    if (root.isNull())
        return {};
    if (nativeScreen.isEmpty())
        return root;
    // Clipping keeps copy() from padding the area outside the pixmap: a 1920-wide screen at x =
    // 1280 on a 1920-wide root gives a part 640 wide, narrower than the screen.
    const QRect part = nativeScreen.intersected(root.rect());
    if (part.isEmpty())
        return {};
    return root.copy(part);
}

} // namespace vistrel
