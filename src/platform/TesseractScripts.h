#pragma once

#include "platform/TesseractLines.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How TesseractRecognizer chooses the script group that reads an image.
namespace vistrel::tess {

// The Latin group for the languages asked for: English and those of French, German and
// Spanish among them.
QString latinSet(const QStringList &languages);

// How many characters of a text are of each script that decides a group.
struct Scripts {
    int han = 0;
    int kana = 0;
    int hangul = 0;
    int cyrillic = 0;
};

Scripts scriptsOf(const QList<RecognizedLine> &lines);

// Whether what a group read is in its own script: a group also reads other scripts with
// its own characters, sometimes surely (Japanese reads English, Chinese reads Japanese
// kanji).
bool inOwnScript(const QString &set, const Pass &pass);

// Whether a group's reading of the sample settles the choice whatever the other groups read:
// a sure Korean reading in Hangul (no other group reads Hangul, and Korean text has no Han
// characters for a Chinese model to be sure of).
bool settlesAlone(const QString &set, const Pass &pass);

// Whether a group may read the image on the strength of its sample alone: it is sure of
// what it read, in its own script.
bool sureOf(const QString &set, const Pass &pass);

// Whether one group's reading of the sample is better than another's: text in the group's
// own script first, then more characters read with confidence.
bool betterThan(const QString &set, const Pass &pass, const QString &bestSet, const Pass &best);

bool hasLatinLetters(const QList<RecognizedLine> &lines);

// Whether a character (one symbol the engine read) is Han.
bool isHan(const QString &symbol);

// Whether a fifth or more of the characters read (spaces aside) are Han, or a line has two
// or more Han characters and they are half of it.
bool mostlyHan(const QList<RecognizedLine> &lines);

// Whether a line with Latin letters is worth reading again with the English model: it has no
// Han character, or the Chinese model alone doubted one of its characters other than Han (any
// such line, where the engine gave no characters).
bool doubtsLatinLetters(const RecognizedLine &line);

// Where readLatinLinesAgain cuts a line out of the grey image to read it again: only a line that
// doubts its Latin letters (doubtsLatinLetters), with a few pixels around it.
std::optional<QRect> latinLineCut(const RecognizedLine &line, const QImage &grey, double scale);

// The Chinese model alone reads an image in half the time it takes beside the English one,
// but spells English words and marks badly, with less confidence: the lines in which it
// doubted them are read again by `readLine` (the Chinese model with the English one), whose
// text they take unless it is much less sure. Boxes are in the image's pixels, `grey` is
// `scale` times as large. With several `workers`, `readLine` is called from as many threads
// at once.
void readLatinLinesAgain(const LineReader &readLine, const QImage &grey, double scale,
                         QList<RecognizedLine> &lines, int workers = 1);

// The text of a line read again with the English model beside the Chinese one (`again`),
// where the Chinese model alone (`first`, the same line) was sure of Han characters at the
// place of Latin letters of the second reading: those characters stay ("无法解密 PEM" must
// not become "FERS PEM"). Empty when the second reading stands as it is.
QString keepSureHan(const QList<RecognizedGlyph> &first, const QList<RecognizedGlyph> &again);

// A Han character in the other Chinese script's form ("国" → "國", "國" → "国"); empty when
// both scripts write it alike ("巴", "林") or it is no Han character.
QString otherHanForm(const QString &character);

// Where two readings of the same sample by the two Chinese models (`first`, `other`) write one
// character in its two forms ("国" and "國"), how many times each model was the surer of its
// form. Only such characters tell the scripts apart: both models read codes, digits, Latin
// words and the characters both scripts share alike, and not always as surely.
struct HanForms {
    int firstSurer = 0;
    int otherSurer = 0;
};
HanForms judgeHanForms(const Pass &first, const Pass &other);

// The model that does not read a script misreads the characters that only that script writes so
// ("克羅埃西亞" read as "克猴埃西亚", "芬蘭" as "芬苗"), and sometimes reads a character of its
// own script for one both write alike ("文" as "广"). In two readings of one line (`first`,
// `other`, their characters), aligned character by character (a character and its other form
// alike), each place where the two read different Han characters, one of them or both written
// apart by the two scripts, counts for the surer model there. judgeHanForms counts these too.
HanForms unknownForms(const QList<RecognizedGlyph> &first, const QList<RecognizedGlyph> &other);

// Whether the other Chinese model (`other` in judgeHanForms) reads rather than the first one in
// the languages (the desktop's script), from the forms both read and how much each doubts its
// Han characters in all: the script of the text decides both ways, the order of the languages
// only breaks a true tie.
bool otherHanScriptReads(const HanForms &judged, double firstDoubt, double otherDoubt);

// Whether the readings of the sample by the two Chinese groups (`passes[i]` by `sets[i]`) tell
// the two scripts apart clearly: one model was the surer one of its forms at three places or
// more, and three times as often as the other. At the size of interface text (14 px) the model
// of the other script is now and then the surer one of a few forms ("时" on a Traditional
// table), and the few a table's sample shows say little. True when the two have not both read
// Chinese text (nothing to tell apart).
bool hanScriptsClear(const QStringList &sets, const std::vector<Pass> &passes);

// The lines of a reading that hold characters the two Chinese scripts write apart, a second
// sample where the first one told the scripts apart too little: up to eight, those with the most
// such characters, top to bottom, their boxes in the pixels of the image read (`scale` times the
// lines' boxes), each cut down to the span of its Han characters with half the line's height of
// room on either side (the codes and numbers of a table's row are no part of it).
QList<QRect> formLines(const QList<RecognizedLine> &lines, double scale);

// A reading of a first sample with that of a second one set under it (its boxes moved `offset`
// down): the lines of both, the doubt of both; the figures of the first stay.
Pass withSecondSample(Pass first, const Pass &second, double offset);

// The set of the other Han script ("chi_sim+eng" → "chi_tra+eng", "chi_tra" → "chi_sim");
// empty for a set that is not Han.
QString otherHanSet(const QString &set);

// Which group reads the image, from every group's reading of the same sample (`passes[i]`
// read by `sets[i]`, the sets in the order of the languages; a reading that failed or was
// cancelled has `ok` false): a reading that settles the choice alone, else the first group
// sure of the sample in its own script, else the best one.
// Between Simplified and Traditional Chinese, the script of the Han text reads, whichever comes
// first in the languages (otherHanScriptReads): the model that is the surer one more often
// where the two write a character in its two forms (judgeHanForms), or, where those say little,
// the one that doubts its Han characters half as much or less; the one first in the languages
// (the user's) only where the text tells nothing. Each model also reads the other script,
// surely, in characters of its own; codes, digits and Latin words count for nothing.
// Nothing but the readings and the order of the languages decides: the same image always gets
// the same group. -1 when no reading is ok.
qsizetype chooseGroup(const QStringList &sets, const std::vector<Pass> &passes);

// Whether the readings of the first groups (`passes`, by the first of `sets`) settle
// chooseGroup whatever the groups after them read: one of them is sure in its own script,
// the groups before it are not, and the other Han group (if any) has read too.
bool settledBy(const QStringList &sets, const std::vector<Pass> &passes);

// Whether the group `sets[i]`, having read the sample as `pass`, will most likely read the
// whole image, so that its reading may start before the other groups are done: it is sure of
// the sample in its own script, and, if it is Chinese, the first Chinese group (the other one
// wins only on clear evidence, which takes both readings).
bool likelyReader(const QStringList &sets, qsizetype i, const Pass &pass);

} // namespace vistrel::tess
