/*
 * Checks that Qt's generic configuration folder resolves to a path beneath the test run's own
 * root.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(TestEnvironment, FilesGoToAPrivateFolder)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(config.startsWith(vistrel::test::testRoot())) << config.toStdString();
}
