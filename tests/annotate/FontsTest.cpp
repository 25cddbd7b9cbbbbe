#include "annotate/Fonts.h"
#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(Fonts, ListsOnlyFontsThatReallyLoad)
{
    // The bundled families load; the ones that exist only on macOS are left out rather
    // than shown in a substituted font.
    QStringList names;
    for (const FontChoice &choice : Fonts::all())
        names << choice.name;
    EXPECT_EQ(names, (QStringList{L("思源黑体 特粗"), L("得意黑"), L("站酷快乐体"), L("庆科黄油体"),
                                  L("马善政毛笔")}));
    const QStringList families{"Noto Sans SC", "Smiley Sans", "ZCOOL KuaiLe",
                               "ZCOOL QingKe HuangYou", "Ma Shan Zheng"};
    for (qsizetype i = 0; i < Fonts::all().size() && i < families.size(); ++i) {
        const std::optional<QFont> font = Fonts::all()[i].font(26);
        ASSERT_TRUE(font);
        EXPECT_EQ(QFontInfo(*font).family(), families[i]);
        EXPECT_DOUBLE_EQ(font->pointSizeF(), 26);
    }
    EXPECT_EQ(QFontInfo(*Fonts::notoBlack(20)).weight(), int(QFont::Black));
    EXPECT_FALSE(Fonts::named("PingFangSC-Semibold")(20));
    EXPECT_FALSE(Fonts::named("HanziPenSC-W5")(20));
}

TEST(Fonts, ChoiceKeepsTableOrderWithoutTheMissing)
{
    // Ten candidates of which the handwriting one cannot be made: nine remain and the last
    // moves up from index 9 to 8.
    QList<Fonts::Candidate> candidates;
    for (int i = 0; i < 10; ++i) {
        const bool missing = i == 8;
        candidates.append({QStringLiteral("字体%1").arg(i), [missing](qreal size) {
                               return missing ? std::nullopt
                                              : std::optional<QFont>(Fonts::boldSystemFont(size));
                           }});
    }
    const QList<FontChoice> chosen = Fonts::choose(candidates);
    ASSERT_EQ(chosen.size(), 9);
    EXPECT_EQ(chosen[8].name, L("字体9"));
    EXPECT_EQ(chosen[7].name, L("字体7"));
}

TEST(Fonts, FontClampsItsIndexAndCaches)
{
    const qsizetype last = Fonts::all().size() - 1;
    ASSERT_GE(last, 0);
    EXPECT_EQ(Fonts::font(-3, 26), *Fonts::all()[0].font(26));
    EXPECT_EQ(Fonts::font(99, 26), *Fonts::all()[last].font(26));
    EXPECT_EQ(Fonts::font(1, 26), Fonts::font(1, 26));
    EXPECT_DOUBLE_EQ(Fonts::font(2, 16.8).pointSizeF(), 16.8);
}

TEST(Fonts, RegistersTrueTypeAndOpenTypeFilesOfAFolder)
{
    QTemporaryDir dir;
    for (const char *name : {"a.TTF", "b.otf", "c.ttc", "d.woff", "e.txt", "f.Otf"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir("sub.ttf");
    EXPECT_EQ(Fonts::registerFolder(dir.path()), (QStringList{"a.TTF", "b.otf", "f.Otf"}));
    EXPECT_TRUE(Fonts::registerFolder(dir.filePath("missing")).isEmpty());
}

TEST(Fonts, SizesInKeysKeepAFractionalDigit)
{
    EXPECT_EQ(decimalText(26), "26.0");
    EXPECT_EQ(decimalText(16.8), "16.8");
    EXPECT_EQ(decimalText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(decimalText(-3), "-3.0");
}
