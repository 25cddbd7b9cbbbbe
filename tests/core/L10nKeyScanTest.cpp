/*
 * Checks the scanner that pulls literal translation keys out of C++ text, then turns it on the
 * program itself. The first two tests feed it short snippets and compare the keys, lines and error
 * messages that come back. The last one walks the src folder, scans its .cpp and .h files and
 * looks up what it finds in the English table, so an untranslated key fails the run with its file
 * and line.
 */
#include "L10nKeyScanner.h"
#include "support/TestSupport.h"

#include "core/AppLanguage.h"
#include "core/L10nTables.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace vistrel;
using vistrel::test::FoundKey;

TEST(L10nKeyScanner, FindsLiteralKeysOnly)
{
    struct Case {
        const char *source;
        QList<FoundKey> expected;
    };
    const Case cases[] = {
        {R"~(L("保存");)~", {{"保存", 1}}},
        {R"~(toast(LF("已保存：%@", {name}));)~", {{"已保存：%@", 1}}},
        {R"~(L(QStringLiteral("复制")))~", {{"复制", 1}}},
        {R"~(vistrel::L(u"关闭"_s))~", {{"关闭", 1}}},
        {R"~(L ( QString::fromUtf8( "打开" ) ))~", {{"打开", 1}}},
        {R"~(L_NOOP("红色"), L_NOOP("绿色"))~", {{"红色", 1}, {"绿色", 1}}},
        {R"~(L("第一行\n第二行"))~", {{"第一行\n第二行", 1}}},
        {R"~(L("\u4FDD存"))~", {{"保存", 1}}},
        {R"~(L("前半" /* 注释 */ "后半"))~", {{"前半后半", 1}}},
        {"L(R\"x(原样\\n\")x\")", {{"原样\\n\"", 1}}},
        {"\n\n  L(\n  \"第三行\")", {{"第三行", 3}}},
        {R"~(// L("注释里"))~", {}},
        {"/* L(\"块注释\")\n */ L(\"之后\")", {{"之后", 2}}},
        {R"~(QString s = "L(\"字面量里\")";)~", {}},
        {R"~(char q = '"'; L("引号之后"))~", {{"引号之后", 1}}},
        {R"~(int n = 1'000; L("分隔符之后"))~", {{"分隔符之后", 1}}},
        {R"~(URL("x"); toL("y"); obj.LFX("z"))~", {}},
        {R"~(L(key); LF(format, args))~", {}},
        {R"~(L("前缀" + name))~", {}},
        {R"~(L(cond ? "甲" : "乙"))~", {}},
        {R"~(#define L_NOOP(key) key)~", {}},
    };
    for (const Case &c : cases) {
        // The list must stay empty for rows without a key too: a computed key is passed over in
        // silence, not reported.
        QStringList errors;
        EXPECT_EQ(vistrel::test::scanL10nKeys(QByteArray(c.source), &errors), c.expected)
            << c.source;
        EXPECT_TRUE(errors.isEmpty()) << c.source;
    }
}

TEST(L10nKeyScanner, ReportsKeysItCannotRead)
{
    QStringList errors;
    const auto found = vistrel::test::scanL10nKeys(QByteArray("\nL(\"坏的\\x41\")"), &errors);
    EXPECT_TRUE(found.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("line 2:"))) << errors[0].toStdString();
    // Escapes elsewhere in the code are none of its business.
    errors.clear();
    vistrel::test::scanL10nKeys(QByteArray(R"~(write("\x1b[0m"); L("保存");)~"), &errors);
    EXPECT_TRUE(errors.isEmpty());
}

// Every literal key written anywhere in the program must have its English and Japanese
// texts: add the missing ones to src/core/L10nTables.cpp.
TEST(L10nKeyScanner, EveryKeyInTheSourceTreeIsTranslated)
{
    const QString root = vistrel::test::sourcePath(QStringLiteral("src"));
    // The English table is enough, because LocalizationTest checks that the Japanese one has the
    // same keys.
    const auto &table = l10nTable(AppLanguage::en);
    QStringList problems;
    int keys = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Relies on root ending in "src": with root "/a/src" the cut is at 3, so
        // "/a/src/core/x.cpp" becomes "src/core/x.cpp".
        const QString relative = path.mid(root.size() - 3);
        QStringList errors;
        for (const FoundKey &found : vistrel::test::scanL10nKeys(file.readAll(), &errors)) {
            ++keys;
            if (!table.contains(found.key))
                problems.append(QStringLiteral("%1:%2: 「%3」 is missing from the tables")
                                    .arg(relative)
                                    .arg(found.line)
                                    .arg(found.key));
        }
        for (const QString &error : errors)
            problems.append(relative + QLatin1String(": ") + error);
    }
    // With a wrong root the loop would never run and problems would be empty, so the test would
    // pass without having read a file.
    EXPECT_GT(keys, 0) << "no L() call found under " << root.toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}
