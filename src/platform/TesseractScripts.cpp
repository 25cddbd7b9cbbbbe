#include "platform/TesseractScripts.h"

#include "platform/LanguageTag.h"
#include "platform/TesseractRecognizer.h"

namespace vistrel {

namespace {

// A group at least this sure of its sample, with text in its own script, reads the image
// without asking the groups after it.
constexpr int kSureConfidence = 80;

// Han groups read with the English model beside the Chinese one: interface text mixes
// English words into Chinese lines, and the Chinese model alone spells them badly.
const QString kHanSimplified = QStringLiteral("chi_sim+eng");
const QString kHanTraditional = QStringLiteral("chi_tra+eng");

} // namespace

namespace tess {

QString latinSet(const QStringList &languages)
{
    QStringList parts{QStringLiteral("eng")};
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        const QString code = base == QLatin1String("fr")   ? QStringLiteral("fra")
                             : base == QLatin1String("de") ? QStringLiteral("deu")
                             : base == QLatin1String("es") ? QStringLiteral("spa")
                                                           : QString();
        if (!code.isEmpty() && !parts.contains(code))
            parts.append(code);
    }
    return parts.join(QLatin1Char('+'));
}

Scripts scriptsOf(const QList<RecognizedLine> &lines)
{
    Scripts scripts;
    for (const RecognizedLine &line : lines) {
        for (char32_t c : line.text.toUcs4()) {
            if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000)
                ++scripts.han;
            else if ((c >= 0x3041 && c <= 0x30FF && c != 0x30FB && c != 0x30FC) ||
                     (c >= 0x31F0 && c <= 0x31FF))
                ++scripts.kana;
            else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
                     (c >= 0x3130 && c <= 0x318F))
                ++scripts.hangul;
            else if (c >= 0x0400 && c <= 0x04FF)
                ++scripts.cyrillic;
        }
    }
    return scripts;
}

bool inOwnScript(const QString &set, const Pass &pass)
{
    const Scripts scripts = scriptsOf(pass.lines);
    if (set.startsWith(QLatin1String("chi_")))
        return scripts.han > 0;
    if (set == QLatin1String("jpn"))
        return scripts.kana > 0 && scripts.kana * 100 >= (scripts.kana + scripts.han) * 15;
    if (set == QLatin1String("kor"))
        return scripts.hangul > 0;
    if (set.startsWith(QLatin1String("rus")))
        return scripts.cyrillic > 0;
    return true;
}

bool sureOf(const QString &set, const Pass &pass)
{
    return pass.confidence >= kSureConfidence && !pass.lines.isEmpty() && inOwnScript(set, pass);
}

bool betterThan(const QString &set, const Pass &pass, const QString &bestSet, const Pass &best)
{
    const bool own = inOwnScript(set, pass);
    const bool bestOwn = inOwnScript(bestSet, best);
    if (own != bestOwn)
        return own;
    return pass.confidentCharacters > best.confidentCharacters;
}

bool hasLatinLetters(const QList<RecognizedLine> &lines)
{
    for (const RecognizedLine &line : lines) {
        for (QChar c : line.text) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                return true;
        }
    }
    return false;
}

QString otherHanSet(const QString &set)
{
    return set == kHanSimplified    ? kHanTraditional
           : set == kHanTraditional ? kHanSimplified
                                    : QString();
}

qsizetype chooseGroup(const QStringList &sets, const std::vector<Pass> &passes)
{
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < sets.size() && size_t(i) < passes.size(); ++i) {
        const Pass &pass = passes[size_t(i)];
        if (!pass.ok)
            continue;
        if (sureOf(sets[i], pass)) {
            chosen = i;
            break;
        }
        if (chosen < 0 || betterThan(sets[i], pass, sets[chosen], passes[size_t(chosen)]))
            chosen = i;
    }
    if (chosen < 0)
        return chosen;
    // Between the two Han scripts, the reading with less doubt; on a tie the one asked
    // for first. Which of the two the rule above took does not matter.
    const qsizetype other = sets.indexOf(otherHanSet(sets[chosen]));
    if (other >= 0 && size_t(other) < passes.size()) {
        const Pass &theOther = passes[size_t(other)];
        const Pass &current = passes[size_t(chosen)];
        if (theOther.ok && inOwnScript(sets[other], theOther) &&
            (theOther.doubt < current.doubt || (theOther.doubt == current.doubt && other < chosen)))
            chosen = other;
    }
    return chosen;
}

} // namespace tess

QStringList TesseractRecognizer::languageSets(const QStringList &languages)
{
    QStringList sets;
    const auto add = [&sets](const QString &set) {
        if (!sets.contains(set))
            sets.append(set);
    };
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        if (base == QLatin1String("zh-Hant")) {
            add(kHanTraditional);
        } else if (base == QLatin1String("zh-Hans")) {
            add(kHanSimplified);
        } else if (base == QLatin1String("ja")) {
            add(QStringLiteral("jpn"));
        } else if (base == QLatin1String("ko")) {
            add(QStringLiteral("kor"));
        } else if (base == QLatin1String("ru")) {
            add(QStringLiteral("rus+eng"));
        } else if (base == QLatin1String("en") || base == QLatin1String("fr") ||
                   base == QLatin1String("de") || base == QLatin1String("es")) {
            add(tess::latinSet(languages));
        }
    }
    if (sets.isEmpty())
        sets.append(QStringLiteral("eng"));
    return sets;
}

} // namespace vistrel
