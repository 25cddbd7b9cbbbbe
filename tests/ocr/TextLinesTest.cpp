#include "ocr/TextLines.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// A word that a hyphen broke at a line's end is read whole; a hyphen of the text stays.
TEST(TextLines, wordsBrokenAtALinesEndAreMadeWhole)
{
    const struct {
        const char16_t *before;
        const char16_t *after;
        const char16_t *joined;
    } cases[] = {
        // Broken words.
        {u"use-", u"ful", u"useful"},
        {u"the war-", u"ranty of", u"the warranty of"},
        {u"in-", u"formation", u"information"},
        {u"with-", u"in", u"within"},
        {u"un-", u"known", u"unknown"},           // a prefix of two letters
        {u"MODI-", u"FICATION", u"MODIFICATION"}, // text set in capitals
        {u"soft\u00AD", u"ware", u"software"},    // a soft hyphen is never text
        {u"con\u2010", u"tract", u"contract"},    // the typographic hyphen
        // Compounds.
        {u"a well-", u"known name", u"a well-known name"},
        {u"user-", u"friendly", u"user-friendly"},
        {u"HTML-", u"based", u"HTML-based"},
        {u"X-", u"ray", u"X-ray"},
        {u"Anglo-", u"Saxon", u"Anglo-Saxon"},
        {u"COVID-", u"19", u"COVID-19"},
        {u"state-of-the-", u"art", u"state-of-the-art"},
        {u"up-to-", u"date", u"up-to-date"},
        // No word runs on: a dash between words, a hyphen at a line's start.
        {u"this -", u"that", u"this - that"},
        {u"items", u"- first", u"items - first"},
        // The spacing of the rest as before.
        {u"Hello", u"world", u"Hello world"},
        {u"你好", u"世界", u"你好世界"},
        {u"Open", u"文件", u"Open文件"},
        {u"", u"first", u"first"},
        {u"last", u"", u"last"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(joinedAcrossBreak(QString::fromUtf16(c.before), QString::fromUtf16(c.after)),
                  QString::fromUtf16(c.joined))
            << QString::fromUtf16(c.before).toStdString() << " | "
            << QString::fromUtf16(c.after).toStdString();
    }
}

// A sentence wrapped over lines runs on; labels, list items and finished sentences stand
// alone.
TEST(TextLines, aLineContinuesOnlyTheSentenceItLeavesOpen)
{
    const struct {
        const char16_t *line;
        const char16_t *next;
        bool continues;
    } cases[] = {
        // Wrapped sentences: the next line in lower case, or the line open at its end.
        {u"The licenses for most software and other practical works are designed",
         u"to take away your freedom", true},
        {u"The intent of this document is to state the conditions under which a",
         u"Package may be copied", true},
        {u"software for all its users.  We, the Free Software Foundation, use the",
         u"GNU General Public License", true},
        {u"semblance of artistic control over the development of the package,",
         u"While giving the users", true},
        {u"attached to the work", u"(an example is provided)", true},
        {u"the war-", u"Ranty", true},
        {u"运行给定命令，", u"然后退出。", true},
        {u"de la", u"Licencia", true},
        // Separate lines.
        {u"Save file", u"Open recent", false},
        {u"Settings", u"Help", false},
        {u"reasonable modifications.", u"and more", false},
        {u"Definitions:", u"the package", false},
        {u"He said \"stop.\"", u"then left", false},
        {u"Options", u"- save the file", false},
        {u"the following", u"1. copies", false},
        {u"Plan A", u"Plan B", false}, // "A" is no article here
        {u"保存文件", u"打开最近", false},
        {u"Hello", u"", false},
        {u"  ", u"world", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(continuesSentence(QString::fromUtf16(c.line), QString::fromUtf16(c.next)),
                  c.continues)
            << QString::fromUtf16(c.line).toStdString() << " | "
            << QString::fromUtf16(c.next).toStdString();
    }
}

} // namespace
} // namespace vistrel
