#include "core/AppLanguage.h"

#include <gtest/gtest.h>

namespace {

// The layer split's texts are compared in their Chinese source form, whatever the language
// of the machine that runs the tests.
class ChineseInterface : public ::testing::Environment {
public:
    void SetUp() override { vistrel::AppLanguages::setCurrentForTesting(vistrel::AppLanguage::zh); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new ChineseInterface);

} // namespace
