#pragma once

#include "core/AppLanguage.h"

#include <gtest/gtest.h>

namespace vistrel::test {

// The tests of this program compare the texts the user sees in their Chinese source form,
// whatever the language of the machine that runs them; the preset tables are built once, in
// that language. Include this header in one source file of a test binary that needs it.
class ChineseInterface : public ::testing::Environment {
public:
    void SetUp() override { AppLanguages::setCurrentForTesting(AppLanguage::zh); }
};

inline const auto *const chineseInterface =
    ::testing::AddGlobalTestEnvironment(new ChineseInterface);

} // namespace vistrel::test
