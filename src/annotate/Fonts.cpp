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
    QStringList families; // every name of the family, the localized ones too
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
        for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            f.families << QString::fromUtf8(reinterpret_cast<const char *>(value));
        f.family = f.families.value(0);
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

// A font found once is remembered for the whole process: fontconfig may reload its
// configuration later (when a font folder changes) and forget the fonts this process
// registered, while Qt keeps drawing them.
std::optional<FcFound> rememberedPostScriptName(const QString &postScriptName)
{
    static QHash<QString, FcFound> found;
    const auto hit = found.constFind(postScriptName);
    if (hit != found.constEnd())
        return *hit;
    std::optional<FcFound> looked = lookUpPostScriptName(postScriptName);
    if (looked)
        found.insert(postScriptName, *looked);
    return looked;
}

// Qt never fails to make a font: it substitutes another family. A font counts as made only
// when the family that resolved is the one asked for, under any of its names (Qt reports
// the name in the language of the session, "得意黑" for "Smiley Sans" in Chinese).
bool resolvesTo(const QFont &font, const QStringList &families)
{
    const QString resolved = QFontInfo(font).family();
    return std::any_of(families.begin(), families.end(), [&resolved](const QString &family) {
        return resolved.compare(family, Qt::CaseInsensitive) == 0;
    });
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
    if (!resolvesTo(font, {family}))
        return std::nullopt;
    return font;
}

std::optional<QFont> Fonts::notoCjk(QFont::Weight weight, qreal size)
{
    const QString family = QStringLiteral("Noto Sans CJK SC");
    QFont font(family);
    font.setWeight(weight);
    font.setPointSizeF(size > 0 ? size : 1);
    if (!resolvesTo(font, {family}))
        return std::nullopt;
    return font;
}

FontMaker Fonts::named(const QString &postScriptName, const QStringList &fallbacks)
{
    return [postScriptName, fallbacks](qreal size) -> std::optional<QFont> {
        const std::optional<FcFound> found = rememberedPostScriptName(postScriptName);
        if (!found)
            return std::nullopt;
        QFont font(found->family);
        font.setWeight(QFont::Weight(found->weight));
        font.setItalic(found->italic);
        if (!found->style.isEmpty())
            font.setStyleName(found->style);
        font.setPointSizeF(size > 0 ? size : 1);
        if (!resolvesTo(font, found->families))
            return std::nullopt;
        // Characters the font lacks come from the fallbacks first, then from whatever the
        // system substitutes.
        if (!fallbacks.isEmpty())
            font.setFamilies(QStringList{found->family} + fallbacks);
        return font;
    };
}

FontMaker Fonts::firstOf(const QList<FontMaker> &makers)
{
    return [makers](qreal size) -> std::optional<QFont> {
        for (const FontMaker &make : makers)
            if (std::optional<QFont> font = make(size))
                return font;
        return std::nullopt;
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
        // The interface's own Chinese typeface, at the weights the themes ask for.
        {QStringLiteral("思源黑体 粗体"),
         [](qreal size) { return notoCjk(QFont::DemiBold, size); }},
        {QStringLiteral("得意黑"), named(QStringLiteral("SmileySans-Oblique"))},
        // The Chinese display fonts have no kana and few of the Japanese forms of the Han
        // characters: those come from a font of their kind rather than the plain system
        // font: the hand-drawn ones from the brush-written LXGW WenKai, the heavy one from
        // Noto Sans SC Black. (Japanese brush or rounded fonts would serve better, but once
        // installed, fontconfig prefers them for every Chinese character that an English
        // session's interface font lacks.)
        {QStringLiteral("站酷快乐体"),
         named(QStringLiteral("ZCOOLKuaiLe-Regular"), {QStringLiteral("LXGW WenKai")})},
        {QStringLiteral("庆科黄油体"),
         named(QStringLiteral("ZCOOLQingKeHuangYou-Regular"), {QStringLiteral("Noto Sans SC")})},
        {QStringLiteral("马善政毛笔"),
         named(QStringLiteral("MaShanZheng-Regular"), {QStringLiteral("LXGW WenKai")})},
        {QStringLiteral("宋体 特粗"), named(QStringLiteral("STSongti-SC-Black"))},
        {QStringLiteral("楷体 粗"), named(QStringLiteral("STKaitiSC-Bold"))},
        // A handwriting font with Chinese and Japanese: LXGW WenKai where the system has no
        // other.
        {QStringLiteral("手写体"), firstOf({named(QStringLiteral("HanziPenSC-W5")),
                                            named(QStringLiteral("LXGWWenKai-Regular"))})},
        {QStringLiteral("思源黑体 常规"), [](qreal size) { return notoCjk(QFont::Normal, size); }},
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
