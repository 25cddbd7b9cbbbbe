/*
 * Turns a failed write into words for the user: an error number becomes a reason, a folder becomes
 * a short path, and folderFailure() joins the two into text that saveFailedMessage() can wrap for
 * a toast.
 */
#include "core/WriteFailure.h"

#include "core/Localization.h"
#include "platform/SafeFile.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace vistrel {

QString writeReason(int code)
{
    switch (code) {
    case ENOSPC:
        return L(QStringLiteral("磁盘已满"));
    case EDQUOT:
        return L(QStringLiteral("超出了磁盘配额"));
    case EROFS:
        return L(QStringLiteral("文件系统是只读的"));
    case EACCES:
    case EPERM:
        return L(QStringLiteral("没有写入权限"));
    case EFBIG:
        return L(QStringLiteral("文件超过了大小上限"));
    case SafeFile::notOwnFolder:
        return L(QStringLiteral("不是本用户的文件夹（可能是链接）"));
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

QString shownFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps the match to whole path components: with the home /home/me, /home/me/x
    // becomes ~/x, while /home/me2/x stays as it is. A home of / is never shortened.
    if (home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString folderFailure(const QString &folder, int code)
{
    return QStringLiteral("%1: %2").arg(shownFolder(folder), writeReason(code));
}

QString saveFailedMessage(const QString &failure, bool copied)
{
    return copied ? LF(QStringLiteral("保存失败：%@。图片已复制，可以直接粘贴"), {failure})
                  : LF(QStringLiteral("保存失败：%@"), {failure});
}

} // namespace vistrel
