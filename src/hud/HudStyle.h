#pragma once

#include <QColor>

namespace vistrel {

// The one colour of every on-state in the heads-up bars.
inline QColor hudAccentColor()
{
    return QColor::fromRgbF(0.04f, 0.45f, 0.95f);
}

// Labels and icons on the dark bars.
inline QColor hudTextColor()
{
    return QColor::fromRgbF(0.92f, 0.92f, 0.92f);
}

} // namespace vistrel
