#include "annotate/Fonts.h"

#include "core/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vistrel {

namespace {

struct FcFound {
    QString family;
    QString style;
    int weight = 400; // OpenType scale
    bool italic = false;
};

// Fontconfig knows the system's fonts and the ones this process registered through Qt
// (Qt adds them to fontconfig's application set).
std::optional<FcFound> lookUpPostScriptName(const QString &postScriptName)
{
    FcPattern *pattern = FcPatternCreate();
    const QByteArray name = postScriptName.toUtf8();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME,
                       reinterpret_cast<const FcChar8 *>(name.constData()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    std::optional<FcFound> found;
    if (set && set->nfont > 0) {
        FcPattern *font = set->fonts[0];
        FcChar8 *value = nullptr;
        FcFound f;
        if (FcPatternGetString(font, FC_FAMILY, 0, &value) == FcResultMatch)
            f.family = QString::fromUtf8(reinterpret_cast<const char *>(value));
        if (FcPatternGetString(font, FC_STYLE, 0, &value) == FcResultMatch)
            f.style = QString::fromUtf8(reinterpret_cast<const char *>(value));
        int weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) == FcResultMatch)
            f.weight = std::clamp(FcWeightToOpenType(weight), 1, 1000);
        int slant = FC_SLANT_ROMAN;
        if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch)
            f.italic = slant != FC_SLANT_ROMAN;
        if (!f.family.isEmpty())
            found = f;
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Qt never fails to make a font: it substitutes another family. A font counts as made only
// when the family asked for is the one that resolved.
bool resolvesTo(const QFont &font, const QString &family)
{
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

} // namespace

QString decimalText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString Fonts::bundledFolder()
{
    const QStringList places{
        QCoreApplication::applicationDirPath() + QStringLiteral("/resources/Fonts"),
        QStringLiteral(VISTREL_SOURCE_DIR "/resources/Fonts"),
    };
    for (const QString &place : places)
        if (QFileInfo(place).isDir())
            return place;
    return {};
}

void Fonts::registerBundled()
{
    const QString folder = bundledFolder();
    if (!folder.isEmpty())
        registerFolder(folder);
}

QStringList Fonts::registerFolder(const QString &folder)
{
    QStringList tried;
    const QDir dir(folder);
    if (!dir.exists())
        return tried;
    for (const QString &entry : dir.entryList(QDir::Files, QDir::Name)) {
        const QString suffix = QFileInfo(entry).suffix().toLower();
        if (suffix != QLatin1String("ttf") && suffix != QLatin1String("otf"))
            continue;
        tried << entry;
        QFontDatabase::addApplicationFont(dir.filePath(entry));
    }
    return tried;
}

std::optional<QFont> Fonts::notoBlack(qreal size)
{
    const QString family = QStringLiteral("Noto Sans SC");
    QFont font(family);
    font.setWeight(QFont::Black);
    font.setPointSizeF(size > 0 ? size : 1);
    if (!resolvesTo(font, family))
        return std::nullopt;
    return font;
}

FontMaker Fonts::named(const QString &postScriptName)
{
    return [postScriptName](qreal size) -> std::optional<QFont> {
        const std::optional<FcFound> found = lookUpPostScriptName(postScriptName);
        if (!found)
            return std::nullopt;
        QFont font(found->family);
        font.setWeight(QFont::Weight(found->weight));
        font.setItalic(found->italic);
        if (!found->style.isEmpty())
            font.setStyleName(found->style);
        font.setPointSizeF(size > 0 ? size : 1);
        if (!resolvesTo(font, found->family))
            return std::nullopt;
        return font;
    };
}

QFont Fonts::boldSystemFont(qreal size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Bold);
    font.setPointSizeF(size > 0 ? size : 1);
    return font;
}

QList<Fonts::Candidate> Fonts::candidates()
{
    return {
        {QStringLiteral("思源黑体 特粗"), &Fonts::notoBlack},
        {QStringLiteral("苹方 粗体"), named(QStringLiteral("PingFangSC-Semibold"))},
        {QStringLiteral("得意黑"), named(QStringLiteral("SmileySans-Oblique"))},
        {QStringLiteral("站酷快乐体"), named(QStringLiteral("ZCOOLKuaiLe-Regular"))},
        {QStringLiteral("庆科黄油体"), named(QStringLiteral("ZCOOLQingKeHuangYou-Regular"))},
        {QStringLiteral("马善政毛笔"), named(QStringLiteral("MaShanZheng-Regular"))},
        {QStringLiteral("宋体 特粗"), named(QStringLiteral("STSongti-SC-Black"))},
        {QStringLiteral("楷体 粗"), named(QStringLiteral("STKaitiSC-Bold"))},
        {QStringLiteral("手写体"), named(QStringLiteral("HanziPenSC-W5"))},
        {QStringLiteral("苹方 常规"), named(QStringLiteral("PingFangSC-Regular"))},
    };
}

QList<FontChoice> Fonts::choose(const QList<Candidate> &candidates)
{
    QList<FontChoice> kept;
    for (const Candidate &candidate : candidates)
        if (candidate.make && candidate.make(20))
            kept.append(FontChoice{L(candidate.key), candidate.make});
    return kept;
}

const QList<FontChoice> &Fonts::all()
{
    static const QList<FontChoice> list = choose(candidates());
    return list;
}

QFont Fonts::font(qint64 index, qreal size)
{
    static QHash<QString, QFont> cache;
    const QList<FontChoice> &choices = all();
    index = std::clamp<qint64>(index, 0, std::max<qint64>(choices.size() - 1, 0));
    const QString key = QString::number(index) + QLatin1Char('-') + decimalText(size);
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    std::optional<QFont> made;
    if (!choices.isEmpty())
        made = choices[index].font(size);
    const QFont font = made ? *made : boldSystemFont(size);
    cache.insert(key, font);
    return font;
}

QString Fonts::identity(const QFont &font)
{
    return font.family() + QLatin1Char('|') + font.styleName() + QLatin1Char('|') +
           QString::number(font.weight()) + QLatin1Char('|') + QString::number(int(font.style()));
}

QFont Fonts::forQtText(const QFont &font)
{
    QFont qt = font;
    qt.setPixelSize(std::max(1, int(std::lround(font.pointSizeF()))));
    return qt;
}

} // namespace vistrel
