#include "core/AppLanguage.h"

#include <gtest/gtest.h>

namespace {

// The window's texts are compared in their Chinese source form, whatever the machine's
// language; the preset tables are built once, in that language.
class ChineseInterface : public ::testing::Environment {
public:
    void SetUp() override { vistrel::AppLanguages::setCurrentForTesting(vistrel::AppLanguage::zh); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new ChineseInterface);

} // namespace
