#include "annotate/Fonts.h"
#include "annotate/TextRender.h"
#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// The selectable fonts on these machines, in list order, and the family each draws with.
// Smiley Sans goes by its Chinese name in a Chinese session.
const QStringList expectedFamilies{
    "Noto Sans SC",          "Noto Sans CJK SC", "Smiley Sans|得意黑",   "ZCOOL KuaiLe",
    "ZCOOL QingKe HuangYou", "Ma Shan Zheng",    "LXGW WenKai|霞鹜文楷", "Noto Sans CJK SC"};

bool isFamily(const QString &family, qsizetype index)
{
    return expectedFamilies[index].split(QLatin1Char('|')).contains(family);
}

} // namespace

TEST(Fonts, ListsOnlyFontsThatReallyLoad)
{
    // The bundled families, the installed Noto Sans CJK and LXGW WenKai (the handwriting
    // font here) load; the ones that exist only on other systems are left out rather than
    // shown in a substituted font.
    QStringList names;
    for (const FontChoice &choice : Fonts::all())
        names << choice.name;
    EXPECT_EQ(names,
              (QStringList{L("思源黑体 特粗"), L("思源黑体 粗体"), L("得意黑"), L("站酷快乐体"),
                           L("庆科黄油体"), L("马善政毛笔"), L("手写体"), L("思源黑体 常规")}));
    for (qsizetype i = 0; i < Fonts::all().size() && i < expectedFamilies.size(); ++i) {
        const std::optional<QFont> font = Fonts::all()[i].font(26);
        ASSERT_TRUE(font);
        EXPECT_TRUE(isFamily(QFontInfo(*font).family(), i))
            << QFontInfo(*font).family().toStdString();
        EXPECT_DOUBLE_EQ(font->pointSizeF(), 26);
    }
    EXPECT_EQ(QFontInfo(*Fonts::notoBlack(20)).weight(), int(QFont::Black));
    // The body-text fonts draw at the weights their themes ask for, not in black.
    EXPECT_EQ(QRawFont::fromFont(Fonts::font(1, 20)).styleName(), "Bold");
    EXPECT_EQ(QRawFont::fromFont(Fonts::font(7, 20)).styleName(), "Regular");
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

TEST(Fonts, EachFontDrawsItsOwnGlyphsAtEverySize)
{
    // The same Chinese and Latin text, shaped in each font at sizes made after the list was
    // built, comes from that font's own file and gives a picture of its own.
    const QList<FontChoice> &fonts = Fonts::all();
    ASSERT_EQ(fonts.size(), expectedFamilies.size());
    QList<QImage> pictures;
    for (const qreal size : {13.0, 40.0}) {
        for (qsizetype i = 0; i < fonts.size(); ++i) {
            SCOPED_TRACE(expectedFamilies[i].toStdString() + " " + std::to_string(size));
            const QFont font = Fonts::font(i, size);
            QTextLayout shaped(QStringLiteral("快乐的字 Abc"), Fonts::forQtText(font));
            shaped.beginLayout();
            shaped.createLine();
            shaped.endLayout();
            for (const QGlyphRun &run : shaped.glyphRuns())
                EXPECT_TRUE(isFamily(run.rawFont().familyName(), i))
                    << run.rawFont().familyName().toStdString();
            if (size < 40)
                continue;
            const TextRender::Layout laid =
                TextRender::layout(QStringLiteral("快乐的字 Abc"), font);
            QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(4, 70);
            painter.scale(1, -1);
            painter.fillPath(laid.path, Qt::black);
            painter.end();
            for (const QImage &other : std::as_const(pictures))
                EXPECT_NE(image, other);
            pictures.append(image);
        }
    }
}

namespace {

// The family names a family goes by (its own and the one Qt reports in this session).
QStringList namesOf(const QString &family)
{
    return {family, QFontInfo(QFont(family)).family()};
}

// The family each character of a text is drawn from with the font, in order.
QStringList familiesOfCharacters(const QString &text, const QFont &font)
{
    QStringList families;
    for (const QChar c : text) {
        QTextLayout shaped(QString(c), Fonts::forQtText(font));
        shaped.beginLayout();
        shaped.createLine();
        shaped.endLayout();
        const QList<QGlyphRun> runs = shaped.glyphRuns();
        families << (runs.size() == 1 ? runs[0].rawFont().familyName() : QString());
    }
    return families;
}

} // namespace

TEST(Fonts, FontsWithoutKanaTakeThemFromAFontOfTheirOwnKind)
{
    // Each character from the font itself where it has it, else from the fallback of the
    // same kind: never from the plain system font.
    struct Case {
        const char *font;
        const char *text;
        const char *own;      // the characters the font has
        const char *fallback; // the family of the others
    };
    const Case cases[] = {
        {"马善政毛笔", "書道風かな", "道", "LXGW WenKai"},
        {"站酷快乐体", "かわいい手帳", "手", "LXGW WenKai"},
        {"庆科黄油体", "カタカナ書", "書", "Noto Sans SC"},
        {"手写体", "手写笔记手書きノート", "手写笔记手書きノート", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.font);
        qsizetype index = -1;
        for (qsizetype i = 0; i < Fonts::all().size(); ++i)
            if (Fonts::all()[i].name == L(QString::fromUtf8(c.font)))
                index = i;
        ASSERT_GE(index, 0);
        const QFont font = Fonts::font(index, 26);
        const QStringList own = namesOf(font.family());
        const QStringList fallback = namesOf(QString::fromUtf8(c.fallback));
        const QString text = QString::fromUtf8(c.text);
        const QStringList families = familiesOfCharacters(text, font);
        ASSERT_EQ(families.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool isOwn = QString::fromUtf8(c.own).contains(text[i]);
            EXPECT_TRUE((isOwn ? own : fallback).contains(families[i]))
                << text.mid(i, 1).toStdString() << " from " << families[i].toStdString();
        }
    }
}

TEST(Fonts, FontsFoundOnceOutliveAReloadOfTheFontConfiguration)
{
    // Fontconfig reloads its configuration when a font folder changes and forgets the
    // fonts this process registered; Qt still draws them, and so do the annotations.
    ASSERT_EQ(Fonts::all().size(), expectedFamilies.size());
    FcConfigAppFontClear(nullptr);
    for (qsizetype i = 0; i < expectedFamilies.size(); ++i) {
        const std::optional<QFont> font = Fonts::all()[i].font(31.5);
        ASSERT_TRUE(font) << expectedFamilies[i].toStdString();
        EXPECT_TRUE(isFamily(QFontInfo(*font).family(), i));
    }
    Fonts::registerBundled();
}
