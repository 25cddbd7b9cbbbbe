// Feeds arbitrary bytes to the preferences file reader, then every typed and platform
// reading and every decoder of stored texts over each value it found.
#include "core/PrefCodecs.h"
#include "core/Prefs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The store logs what it sets aside, which needs the application's paths.
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("VistrelFuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".bad"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    using namespace vistrel;
    PrefStore store(path);
    for (const QString &key : store.keys()) {
        const QJsonValue value = store.value(key);
        platformBoolOf(value);
        platformIntegerOf(value);
        typedBool(value);
        typedInteger(value);
        typedReal(value);
        if (const std::optional<QString> text = typedText(value)) {
            if (const auto hotKey = decodeHotKey(*text))
                encodeHotKey(*hotKey);
            if (const auto region = decodeLastRegion(*text))
                isUsableRegion(*region);
            colorFromHexText(*text);
        }
    }
    return 0;
}
