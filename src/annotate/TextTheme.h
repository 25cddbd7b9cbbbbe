#pragma once

#include "annotate/Vocabulary.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace vistrel {

// A text preset: a named combination of font, style, colour and size that the options bar
// offers as one choice and recognises again when the current settings equal it.
struct TextTheme {
    QString name; // localized
    QString font; // display-name keys of Fonts::all(), "|"-separated, in order of preference
    TextStyle style = TextStyle::bold;
    int color = 0; // index into Palette::colors()
    int size = 0;  // index into Palette::textSizes()

    // The ten presets, built once in the process language.
    static const QList<TextTheme> &all();
    // The index of the first theme with exactly these settings.
    static std::optional<int> matching(TextStyle style, qint64 font, qint64 color, qint64 size);

    // The index into Fonts::all() of the first of this theme's fonts that exists, else 0.
    int fontIndex() const;
    // The theme's name drawn in its own look, at twice the resolution (device pixel ratio 2,
    // so its size in points is half its pixel size). Cached by name.
    QImage preview() const;
};

} // namespace vistrel
