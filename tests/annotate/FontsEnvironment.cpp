#include "annotate/Fonts.h"

#include <gtest/gtest.h>

namespace {

// The application registers its own fonts at launch, before anything lists them; the
// annotation tests start the same way.
class BundledFonts : public ::testing::Environment {
public:
    void SetUp() override { vistrel::Fonts::registerBundled(); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new BundledFonts);

} // namespace
