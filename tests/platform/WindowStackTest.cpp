// What the screen shows of a window, from the root's children as the server stacks them:
// windows above it hide their part, and the notices of the server keep the stack true.
#include "platform/WindowStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vistrel {
namespace {

using Kind = WindowStack::Kind;

// The ids must differ from one another and from the literals 77, 78, 99 and kShield + 1 used
// below. 0 is taken as well: configured() is given it to mean the bottom of the stack.
constexpr quint32 kPage = 1, kOurs = 10, kPanel = 20, kOther = 30, kShield = 40;
const QRect kOursFrame(100, 100, 200, 100);
// Over the top right corner of ours.
const QRect kPanelFrame(250, 50, 100, 100);

// Makes a mapped entry without a shape: nullopt means the window fills its frame, whereas an empty
// region, used in one case below, means it shows nothing.
WindowStack::Entry shown(quint32 id, const QRect &frame, Kind kind = Kind::Output)
{
    return {id, frame, true, kind, std::nullopt};
}

// A page beneath, ours on it, a panel of another program above ours.
WindowStack desk()
{
    // Ours spans x 100 to 299 and y 100 to 199, the panel x 250 to 349 and y 50 to 149, so the
    // panel takes the 50 by 50 square at (250, 100) from ours.
    return WindowStack({shown(kPage, QRect(0, 0, 800, 600)), shown(kOurs, kOursFrame),
                        shown(kPanel, kPanelFrame)});
}

// The area asked about and the answer are in root coordinates, while an entry's shape counts from
// the window's own top left corner. The shaped panel shows it: its region starts at (0, 0), the
// part it hides is reckoned from (250, 50).
TEST(WindowStack, OnlyViewableWindowsThatShowPixelsAboveAWindowHideItsPart)
{
    const QRect corner = kOursFrame.intersected(kPanelFrame);
    const QRegion ring = QRegion(kOursFrame).subtracted(kOursFrame.adjusted(10, 10, -10, -10));
    struct Case {
        const char *name;
        QList<WindowStack::Entry> stack; // bottom to top
        quint32 id;
        QRegion area;
        QRegion shown;
    };
    const Case cases[] = {
        {"nothing above",
         {shown(kPage, QRect(0, 0, 800, 600)), shown(kOurs, kOursFrame)},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"a panel over its corner", desk().entries(), kOurs, kOursFrame,
         QRegion(kOursFrame).subtracted(corner)},
        {"the panel beneath it",
         {shown(kPanel, kPanelFrame), shown(kOurs, kOursFrame)},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"the panel above, but unmapped",
         {shown(kOurs, kOursFrame), {kPanel, kPanelFrame, false, Kind::Output, std::nullopt}},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"an input-only window above",
         {shown(kOurs, kOursFrame), shown(kShield, kOursFrame, Kind::InputOnly)},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"a window above of unknown kind",
         {shown(kOurs, kOursFrame), shown(kOther, kOursFrame, Kind::Unknown)},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"two windows above cover all of it",
         {shown(kOurs, kOursFrame), shown(kPanel, QRect(0, 0, 200, 600)),
          shown(kOther, QRect(200, 0, 600, 600))},
         kOurs,
         kOursFrame,
         {}},
        {"only the part of it asked about", desk().entries(), kOurs, QRect(100, 100, 50, 50),
         QRect(100, 100, 50, 50)},
        {"a shaped window: its ring less the corner", desk().entries(), kOurs, ring,
         ring.subtracted(corner)},
        {"a shaped panel above: only its ring hides",
         {shown(kOurs, kOursFrame),
          {kPanel, kPanelFrame, true, Kind::Output,
           QRegion(0, 0, 100, 100).subtracted(QRegion(5, 5, 90, 90))}},
         kOurs,
         kOursFrame,
         QRegion(kOursFrame)
             .subtracted(QRegion(kPanelFrame).subtracted(kPanelFrame.adjusted(5, 5, -5, -5)))},
        {"a panel shaped to nothing hides nothing",
         {shown(kOurs, kOursFrame), {kPanel, kPanelFrame, true, Kind::Output, QRegion()}},
         kOurs,
         kOursFrame,
         kOursFrame},
        {"a window the stack does not hold: all of it", desk().entries(), 99, kOursFrame,
         kOursFrame},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An id the stack does not hold gets the area back unchanged, so an unknown window counts
        // as fully visible.
        EXPECT_EQ(WindowStack(c.stack).shownPart(c.id, c.area), c.shown);
    }
}

// Each case starts from a fresh desk and applies its notices in order. For the panel the outcome
// tells where it ended up: the whole frame of ours if it no longer covers it, the frame less the
// corner if it still does.
TEST(WindowStack, TheServersNoticesKeepWhatIsAboveTrue)
{
    const QRegion all(kOursFrame);
    const QRegion lessCorner = all.subtracted(kPanelFrame);
    struct Case {
        const char *name;
        std::function<void(WindowStack &)> notices;
        QRegion shown;
    };
    // The last argument of configured() is the window directly beneath the new place, 0 for the
    // bottom: kPage puts the panel between the page and ours, kOurs puts it above ours.
    const Case cases[] = {
        {"the panel leaves", [](WindowStack &s) { s.unmapped(kPanel); }, all},
        {"the panel leaves and comes back",
         [](WindowStack &s) {
             // Unmapping must keep the panel's place in the stack: mapped again, it has to cover
             // the corner as before, with no restacking notice in between.
             s.unmapped(kPanel);
             s.mapped(kPanel);
         },
         lessCorner},
        {"the panel is destroyed", [](WindowStack &s) { s.destroyed(kPanel); }, all},
        {"the panel moves off it",
         [](WindowStack &s) { s.configured(kPanel, QRect(400, 50, 100, 100), kOurs); }, all},
        {"the panel is lowered to the bottom",
         [](WindowStack &s) { s.configured(kPanel, kPanelFrame, 0); }, all},
        {"ours is raised above the panel",
         [](WindowStack &s) { s.configured(kOurs, kOursFrame, kPanel); }, all},
        {"the panel is restacked just above the page",
         [](WindowStack &s) { s.configured(kPanel, kPanelFrame, kPage); }, all},
        {"the panel circulates to the bottom", [](WindowStack &s) { s.circulated(kPanel, false); },
         all},
        {"ours circulates to the top", [](WindowStack &s) { s.circulated(kOurs, true); }, all},
        {"the panel moves by gravity", [](WindowStack &s) { s.moved(kPanel, QPoint(250, 300)); },
         all},
        {"a new window, not yet mapped", [](WindowStack &s) { s.created(kOther, kOursFrame); },
         lessCorner},
        {"a new window mapped over all of it, its kind then learned",
         [](WindowStack &s) {
             // created() puts the window on top, here with an empty frame; learned() then brings
             // the real frame and kind, and from there on the window hides all of ours.
             s.created(kOther, QRect());
             s.mapped(kOther);
             s.learned({kOther, QRect(0, 0, 800, 600), true, Kind::Output, std::nullopt});
         },
         {}},
        {"a new input-only window over all of it",
         [](WindowStack &s) {
             s.created(kShield, kOursFrame);
             s.mapped(kShield);
             s.learned({kShield, kOursFrame, true, Kind::InputOnly, std::nullopt});
         },
         lessCorner},
        {"a notice already reflected when the stack was read",
         [](WindowStack &s) {
             // The panel is already held, so this created() must not replace its entry: with the 1
             // by 1 frame at (0, 0) the corner of ours would come back.
             s.created(kPanel, QRect(0, 0, 1, 1));
             s.mapped(kPanel);
         },
         lessCorner},
        {"notices of windows the stack does not hold",
         [](WindowStack &s) {
             s.unmapped(99);
             s.configured(99, QRect(), kOurs);
             s.circulated(99, false);
             s.destroyed(99);
         },
         lessCorner},
        {"restacked above a window the stack does not hold: it stays",
         [](WindowStack &s) { s.configured(kPanel, kPanelFrame, 99); }, lessCorner},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowStack stack = desk();
        c.notices(stack);
        EXPECT_EQ(stack.shownPart(kOurs, all), c.shown);
    }
}

// above() lists ids bottom to top and leaves out windows that are unmapped, known to be input-only
// or away from the area. A window whose kind or size has not been learned is kept, since it may
// turn out to hide something.
TEST(WindowStack, WhatToAskTheServerOfIsTheWindowsAboveThatMayShowOverTheArea)
{
    WindowStack stack = desk();
    stack.created(kShield + 1, kOursFrame); // an input-only window known as such
    stack.mapped(kShield + 1);
    stack.learned({kShield + 1, kOursFrame, true, Kind::InputOnly, std::nullopt});
    stack.created(kOther, QRect(0, 0, 50, 50)); // away from ours
    stack.mapped(kOther);
    stack.created(kShield, kOursFrame);
    stack.mapped(kShield);
    stack.created(77, QRect()); // given back to the root, its size not known
    stack.mapped(77);
    stack.created(78, kOursFrame); // not mapped
    EXPECT_EQ(stack.above(kOurs, kOursFrame), (QList<quint32>{kPanel, kShield, 77}));
    // Ours, the panel and kShield start at x 100 or further right, so this 50 by 50 area misses
    // them; 77 has an empty frame and is named all the same.
    EXPECT_EQ(stack.above(kPage, QRect(0, 0, 50, 50)), (QList<quint32>{kOther, 77}));
    EXPECT_TRUE(stack.above(99, kOursFrame).isEmpty());
}

} // namespace
} // namespace vistrel
