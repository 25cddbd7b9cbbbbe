#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace vistrel {

// One language the translation window translates into: its label (a key for L()) and the
// code given to the translation service.
struct TranslateTarget {
    const char *label;
    QStringView code;
};

// The nine targets in the order of the window's list.
extern const std::array<TranslateTarget, 9> kTranslateTargets;

// The languages the translation window's recognition reads, in order of preference.
QStringList translateRecognitionLanguages();

// Whether a text is mostly Chinese: Han characters (U+4E00…U+9FFF) at least half as many
// as the other letters (Unicode Alphabetic); false without any Han character.
bool mostlyChinese(const QString &text);

// Whether a Chinese text uses more traditional than simplified forms of common characters.
bool mostlyTraditional(const QString &text);

// The row of the target chosen for a newly recognized text: English for mostly Chinese
// text, Simplified Chinese otherwise.
int defaultTargetRow(const QString &text);

// The source language code of a text from the detected code (empty when nothing was
// detected: English): a Chinese text becomes "zh-Hant" or "zh-Hans" when its common
// characters are more often of the one script, else "zh" (Chinese of either script).
QString sourceLanguage(const QString &detected, const QString &text);

// The label of a language code in the interface language (a target's label when it is one
// of the targets, else the language's own name).
QString languageLabel(const QString &code);

} // namespace vistrel
