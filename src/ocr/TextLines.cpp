#include "ocr/TextLines.h"

#include <QRegularExpression>
#include <QSet>

namespace vistrel {

namespace {

// Chinese and Japanese characters and their punctuation: lines of them join without a
// space, as their text runs without spaces between words.
bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x303F)       // radicals, CJK punctuation
           || (c >= 0x3040 && c <= 0x31FF)    // kana, bopomofo, kana extensions
           || (c >= 0x3400 && c <= 0x4DBF)    // Han extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Han
           || (c >= 0xF900 && c <= 0xFAFF)    // Han compatibility
           || (c >= 0xFE30 && c <= 0xFE4F)    // CJK compatibility forms
           || (c >= 0xFF00 && c <= 0xFFEF)    // full-width and half-width forms
           || (c >= 0x20000 && c <= 0x3FFFF); // Han extensions B and later
}

char32_t firstOf(const QString &text)
{
    return text.isEmpty() ? 0 : QStringView(text).toUcs4().constFirst();
}

char32_t lastOf(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QChar last = text.back();
    if (last.isLowSurrogate() && text.size() > 1)
        return QChar::surrogateToUcs4(text[text.size() - 2], last);
    return last.unicode();
}

bool isHyphen(QChar c)
{
    // The hyphen-minus of most text, the typographic hyphen and the soft hyphen.
    return c == QLatin1Char('-') || c == QChar(0x2010) || c == QChar(0x00AD);
}

// The letters just before `end` in `text` (a word read backwards to its start).
QString wordBefore(const QString &text, qsizetype end)
{
    qsizetype start = end;
    while (start > 0 && text[start - 1].isLetter())
        --start;
    return text.mid(start, end - start);
}

QString leadingWord(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end].isLetter())
        ++end;
    return text.left(end);
}

bool allUpper(const QString &word)
{
    for (QChar c : word) {
        if (!c.isUpper())
            return false;
    }
    return !word.isEmpty();
}

// `before` ends with a letter and a hyphen and `after` goes on with a letter or a digit: a
// word, or a compound, runs on over the line break.
bool brokenByHyphen(const QString &before, const QString &after)
{
    if (before.size() < 2 || after.isEmpty() || !isHyphen(before.back()))
        return false;
    return before[before.size() - 2].isLetter() && after[0].isLetterOrNumber();
}

// Words that often stand second in an English compound written with a hyphen: "well-known",
// "user-friendly", "read-only". They are whole words and rarely the tail of a word that a
// line break split, so the hyphen before them stays. Short words (in, on, out) are not
// here: "with-in", "rea-son" and "with-out" are splits far more often than compounds.
const QSet<QString> &compoundTails()
{
    static const QSet<QString> words{
        QStringLiteral("aware"),      QStringLiteral("based"),      QStringLiteral("class"),
        QStringLiteral("compatible"), QStringLiteral("controlled"), QStringLiteral("defined"),
        QStringLiteral("dependent"),  QStringLiteral("driven"),     QStringLiteral("effective"),
        QStringLiteral("ended"),      QStringLiteral("facing"),     QStringLiteral("free"),
        QStringLiteral("friendly"),   QStringLiteral("generated"),  QStringLiteral("independent"),
        QStringLiteral("known"),      QStringLiteral("level"),      QStringLiteral("like"),
        QStringLiteral("looking"),    QStringLiteral("made"),       QStringLiteral("minded"),
        QStringLiteral("only"),       QStringLiteral("oriented"),   QStringLiteral("party"),
        QStringLiteral("quality"),    QStringLiteral("related"),    QStringLiteral("scale"),
        QStringLiteral("sensitive"),  QStringLiteral("sized"),      QStringLiteral("source"),
        QStringLiteral("specific"),   QStringLiteral("style"),      QStringLiteral("term"),
        QStringLiteral("wide"),
    };
    return words;
}

// Whether the hyphen at the end of `before` belongs to the text (a compound) rather than to
// the line break. The soft hyphen never does.
bool keepsHyphen(const QString &before, const QString &after)
{
    if (before.back() == QChar(0x00AD))
        return false;
    const qsizetype hyphen = before.size() - 1;
    const QString first = wordBefore(before, hyphen);
    // A chain of compounds: "state-of-the-" + "art", "up-to-" + "date".
    if (first.size() < hyphen && isHyphen(before[hyphen - first.size() - 1]))
        return true;
    if (after[0].isDigit()) // "COVID-" + "19"
        return true;
    const QString second = leadingWord(after);
    // In text set in capitals ("MODI-" + "FICATION") case says nothing.
    if (!(allUpper(first) && allUpper(second))) {
        if (after[0].isUpper() || allUpper(first)) // "Anglo-Saxon", "Wi-Fi", "X-ray"
            return true;
    }
    // A prefix of one or two letters makes one word: "un-" + "known", "re-" + "lated".
    if (first.size() <= 2)
        return false;
    return compoundTails().contains(second.toLower());
}

// Words that never end a sentence: a line that ends with one goes on in the next.
const QSet<QString> &openWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        // English, Spanish and French: articles, prepositions, conjunctions, possessives.
        for (const char *word :
             {"a",       "an",      "the",    "of",      "to",     "in",    "on",    "at",
              "by",      "for",     "from",   "with",    "as",     "and",   "or",    "but",
              "nor",     "that",    "which",  "who",     "whose",  "this",  "these", "those",
              "its",     "their",   "our",    "your",    "my",     "his",   "her",   "is",
              "are",     "was",     "were",   "be",      "been",   "has",   "have",  "had",
              "will",    "would",   "can",    "could",   "should", "may",   "might", "must",
              "not",     "than",    "into",   "onto",    "upon",   "about", "over",  "under",
              "between", "through", "during", "without", "within", "via",   "per",   "if",
              "when",    "while",   "where",  "whether", "some",   "any",   "each",  "every",
              "such",    "very",    "more",   "most",    "less",   "el",    "los",   "las",
              "un",      "una",     "unos",   "unas",    "de",     "del",   "al",    "en",
              "con",     "por",     "para",   "y",       "o",      "que",   "su",    "sus",
              "como",    "le",      "la",     "les",     "une",    "des",   "du",    "au",
              "aux",     "et",      "ou",     "qui",     "dans",   "sur",   "pour",  "avec",
              "ce",      "cette",   "ses",    "son",     "sa",     "leur",  "leurs"})
            set.insert(QString::fromLatin1(word));
        set.insert(QStringLiteral("à"));
        return set;
    }();
    return words;
}

// A line that starts a list item: a bullet or a dash and a space, "1." or "2)" or "(a)".
bool startsListItem(const QString &line)
{
    static const QRegularExpression item(
        QStringLiteral(R"(^(?:[-*•·‣◦▪–—]\s|\(?\d{1,3}[.)]\s|\(?[A-Za-z]\)\s))"));
    return item.match(line).hasMatch();
}

} // namespace

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString joinedAcrossBreak(const QString &before, const QString &after)
{
    if (before.isEmpty())
        return after;
    if (after.isEmpty())
        return before;
    if (brokenByHyphen(before, after))
        return keepsHyphen(before, after) ? before + after : before.chopped(1) + after;
    if (isCjk(lastOf(before)) || isCjk(firstOf(after)))
        return before + after;
    return before + QLatin1Char(' ') + after;
}

bool continuesSentence(const QString &line, const QString &next)
{
    const QString text = trimmedSpacesAndTabs(line);
    const QString following = trimmedSpacesAndTabs(next);
    if (text.isEmpty() || following.isEmpty() || startsListItem(following))
        return false;
    if (brokenByHyphen(text, following))
        return true;
    // Closing quotes and brackets after a sentence's end: «end.)», «said."».
    static const QStringView closing(u")]}\"'”’»」』）】");
    qsizetype end = text.size();
    while (end > 0 && closing.contains(text[end - 1]))
        --end;
    if (end == 0)
        return false;
    const QChar last = text[end - 1];
    static const QStringView sentenceEnds(u".!?…:。！？：");
    if (sentenceEnds.contains(last))
        return false;
    static const QStringView opening(u"([{\"'“‘«「『（【");
    qsizetype start = 0;
    while (start < following.size() && opening.contains(following[start]))
        ++start;
    if (start == following.size())
        return false;
    if (following[start].isLower())
        return true;
    static const QStringView openPunctuation(u",，、;；–—");
    if (openPunctuation.contains(last))
        return true;
    // As written: a line ending in "Plan A" or "The" is no article left open.
    return openWords().contains(wordBefore(text, end));
}

} // namespace vistrel
