#pragma once

#include <QString>

#include <span>

namespace vistrel {

// 36 named colours and the name nearest to any colour, shown by the magnifier and in the
// colour-copy toast. Cheap enough for every pointer move.
class ColorNames {
public:
    struct Entry {
        QString key; // the Chinese text, also the localization key
        int red;
        int green;
        int blue;
    };

    static std::span<const Entry> table();

    // Index into table() of the nearest colour: the smallest 2·dr² + 4·dg² + 3·db², the
    // earlier row on a tie.
    static int nearestIndex(int red, int green, int blue);
    // The untranslated key of the nearest colour.
    static QString key(int red, int green, int blue);
    // The nearest colour's name in the program's language.
    static QString name(int red, int green, int blue);
};

} // namespace vistrel
