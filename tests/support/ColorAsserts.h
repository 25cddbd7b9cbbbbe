#pragma once

#include <QColor>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vistrel::test {

// Passes when every channel (alpha included) is within `tolerance` of the expected colour;
// the failure names both colours.
inline ::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected,
                                            int tolerance = 3)
{
    const auto off = [tolerance](int a, int b) { return std::abs(a - b) > tolerance; };
    if (!off(actual.red(), expected.red()) && !off(actual.green(), expected.green()) &&
        !off(actual.blue(), expected.blue()) && !off(actual.alpha(), expected.alpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.name(QColor::HexArgb).toStdString() << ", expected "
           << expected.name(QColor::HexArgb).toStdString();
}

} // namespace vistrel::test
