#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

namespace vistrel {

// One character of a line as the engine read it.
struct RecognizedGlyph {
    QString text;
    // Its left and right edges in the image's pixels.
    double left = 0;
    double right = 0;
    // 0…1.
    double confidence = 0;
    // A word begins with it (a space goes before it unless the text around is Chinese or
    // Japanese).
    bool startsWord = false;
};

// One line of text found in an image.
struct RecognizedLine {
    QString text;
    // The line's box in the image's pixels, origin at the top left.
    QRectF box;
    // 0…1; how sure the engine is of the line.
    double confidence = 0;
    // The line begins a paragraph that a blank line sets apart from the text before it.
    bool startsParagraph = false;
    // The line's characters left to right, where the engine gives them (none otherwise).
    QList<RecognizedGlyph> glyphs;
};

// Why a recognition could not run.
enum class RecognitionFailure {
    none,
    missingLanguageData, // the engine's data for `failedLanguage` is not installed
    engineFailed,        // the engine would not start or failed on the image
};

// The outcome of one recognition: the lines top to bottom (then left to right), or an
// error for the user (already in the interface language) when the engine could not run.
// No text found is no error: ok with no lines.
struct Recognition {
    QList<RecognizedLine> lines;
    QString error;
    // Set by engines whose error text is not in the interface language (platform code
    // knows no interface language): what failed, so the caller can say it in words.
    RecognitionFailure failure = RecognitionFailure::none;
    QString failedLanguage;

    bool ok() const { return error.isEmpty(); }
};

// On-device text recognition. `languages` are BCP 47 tags in the order of preference
// ("zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR", "fr-FR", "de-DE", "es-ES", "ru-RU");
// an engine may read a subset of them, chosen from the image's script. recognize() blocks:
// call it off the main thread. It may be called from several threads at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    virtual Recognition recognize(const QImage &image, const QStringList &languages) = 0;

    // The program's recognizer (shared, lives for the process). Null until a recognizer
    // has been installed with setShared (the text-recognition feature does so at start-up);
    // tests install a fake.
    static std::shared_ptr<TextRecognizer> shared();
    static void setShared(std::shared_ptr<TextRecognizer> recognizer);
};

} // namespace vistrel
