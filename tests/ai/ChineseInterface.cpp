#include "core/AppLanguage.h"

#include <gtest/gtest.h>

namespace {

// The tests of this program compare the texts the user sees in their Chinese source form,
// whatever the language of the machine that runs them; the preset tables are built once, in
// that language.
class ChineseInterface : public ::testing::Environment {
public:
    void SetUp() override { vistrel::AppLanguages::setCurrentForTesting(vistrel::AppLanguage::zh); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new ChineseInterface);

} // namespace
