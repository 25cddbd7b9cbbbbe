#pragma once

#include "platform/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vistrel {

// Text recognition with Tesseract's LSTM engines, fully on this computer.
//
// Loading every language at once makes an engine several times slower, so the languages asked
// for are grouped by script (Simplified Han with English, Traditional Han with English,
// Japanese, Korean, Cyrillic with English, Latin) and one group reads the image: the first group
// reads a sample band of the image; when it is sure of what it read (mean confidence 80 or more)
// it is kept, otherwise every other group reads the same band and the group that read the most
// characters with confidence wins (mean confidence would favour a Latin group that reads only
// the English of mixed Chinese and English text). A Han group that found no Han character hands
// over to the Latin group. Images that are small enough are their own sample, so the common case
// costs one pass. Text whose lines are smaller than the engine reads well (under 10 pixels) is
// enlarged to twice its size before the script is chosen; larger text is never scaled. A small
// image is read as one column of lines, a large one with the automatic page layout.
//
// Engines are made on the calling thread, kept after use and lent to one thread at a time; each
// runs single-threaded (several recognitions run side by side instead).
class TesseractRecognizer : public TextRecognizer {
public:
    // `dataPath`: the folder holding the "*.traineddata" files; empty for the system's
    // (TESSDATA_PREFIX, else Debian's folder).
    explicit TesseractRecognizer(const QString &dataPath = {});
    ~TesseractRecognizer() override;

    Recognition recognize(const QImage &image, const QStringList &languages) override;

    QString dataPath() const;

    // The Tesseract language sets for BCP 47 tags, one per script group, in the order of
    // the tags' first appearance ("zh-Hans" → "chi_sim+eng", "fr-FR" → the Latin set…).
    static QStringList languageSets(const QStringList &languages);

    // Removes the spaces the engine puts between adjacent Chinese and Japanese characters
    // and punctuation; Korean keeps its spaces between words.
    static QString removeCjkSpaces(const QString &text);

private:
    struct Pool;
    std::shared_ptr<Pool> pool_;
};

} // namespace vistrel
