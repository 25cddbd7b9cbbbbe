/*
 * Finds an existing start folder for image dialogs and builds their file filter from the formats
 * Qt reports at run time.
 */
#include "core/PickFolder.h"

#include "core/Prefs.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace vistrel {

QString imagePickFolder()
{
    for (const QString &folder :
         {Prefs::saveDir(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

QStringList readableImagePatterns()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    patterns << QStringLiteral("*.heic") << QStringLiteral("*.heif");
    // An installed Qt plugin may already report heic or heif, which the lines above would then
    // list twice.
    patterns.removeDuplicates();
    return patterns;
}

} // namespace vistrel
