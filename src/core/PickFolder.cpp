#include "core/PickFolder.h"

#include "core/Prefs.h"

#include <QDir>
#include <QFileInfo>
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

} // namespace vistrel
