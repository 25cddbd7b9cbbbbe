#pragma once

#include "support/DesktopTools.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <utility>

namespace vistrel::test {

// A tmpfs of `size` (16 KiB by default) mounted at `path` (with `options`, such as "ro") for
// the life of a test.
// mounted() is false where mounting needs root that the test does not have.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString path, const QString &options = {},
                             const QString &size = QStringLiteral("16k"))
        : path_(std::move(path))
    {
        QDir().mkpath(path_);
        const QString all = (options.isEmpty() ? QString() : options + QLatin1Char(',')) +
                            QStringLiteral("size=") + size;
        mounted_ = run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), all,
                        QStringLiteral("tmpfs"), path_})
                       .has_value();
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            run(QStringLiteral("umount"), {path_});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return mounted_; }

    // Mounts it again with `mode` ("ro" or "rw"), keeping what it holds.
    bool remount(const QString &mode) const
    {
        return run(QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,") + mode, path_})
            .has_value();
    }

    // Fills it to the last block; false when the filler cannot be made.
    bool fill() const
    {
        QFile filler(QDir(path_).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

    // Gives the room that fill() took back.
    void empty() const { QFile::remove(QDir(path_).filePath(QStringLiteral("filler"))); }

private:
    QString path_;
    bool mounted_ = false;
};

} // namespace vistrel::test
