#include "overlay/AnnotationLog.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// A pen dot at x, far from the others, so the eraser can pick each one alone.
AnnotationRef dot(qreal x)
{
    AnnotationRef a = Annotation::make(Tool::pen, Qt::red, 4);
    a->points = {QPointF(x, 100)};
    return a;
}

} // namespace

TEST(AnnotationLog, UndoRestoresAnEraserStrokeAsOneUnitInItsOldOrder)
{
    AnnotationLog log;
    const AnnotationRef a = dot(100), b = dot(200), c = dot(300), d = dot(400);
    for (const AnnotationRef &x : {a, b, c, d})
        log.append(x);

    log.beginErase();
    EXPECT_TRUE(log.erase({100, 100}));
    EXPECT_TRUE(log.erase({300, 100}));
    EXPECT_TRUE(log.erase({400, 100}));
    EXPECT_FALSE(log.erase({600, 100}));
    log.endErase();
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({b}));
    EXPECT_TRUE(log.canUndo());

    EXPECT_TRUE(log.undo());
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, b, c, d}));
    // The stroke is gone from the log and is never redone.
    EXPECT_TRUE(log.eraseLog().isEmpty());
    EXPECT_FALSE(log.canRedo());
}

TEST(AnnotationLog, NewerDrawingsAreUndoneBeforeAnEraserStroke)
{
    AnnotationLog log;
    const AnnotationRef a = dot(100), b = dot(200), fresh = dot(500);
    log.append(a);
    log.append(b);
    log.beginErase();
    log.erase({100, 100});
    log.erase({200, 100});
    log.endErase();
    log.append(fresh);

    EXPECT_TRUE(log.undo()); // the new drawing first
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>());
    EXPECT_EQ(log.redoStack(), QList<AnnotationRef>({fresh}));
    EXPECT_TRUE(log.undo()); // then the erased pair, in order
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, b}));
    EXPECT_TRUE(log.undo());
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a}));
    // Redo brings back the undone annotations, never the erased ones.
    EXPECT_TRUE(log.redo());
    EXPECT_TRUE(log.redo());
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, b, fresh}));
    EXPECT_FALSE(log.redo());
}

TEST(AnnotationLog, AStrokeThatRemovedNothingLogsNothingAndEmptyUndoDoesNothing)
{
    AnnotationLog log;
    EXPECT_FALSE(log.canUndo());
    EXPECT_FALSE(log.undo());
    log.append(dot(100));
    log.beginErase();
    EXPECT_FALSE(log.erase({900, 900}));
    log.endErase();
    EXPECT_TRUE(log.eraseLog().isEmpty());
    log.clear();
    EXPECT_FALSE(log.canUndo());
    EXPECT_FALSE(log.canRedo());
}

TEST(AnnotationLog, AnEraserStrokeStaysUndoableWhileTheCountMatches)
{
    // After the stroke, something drawn and undone again leaves the count as the stroke
    // left it: the stroke can be undone.
    AnnotationLog log;
    const AnnotationRef a = dot(100), b = dot(200);
    log.append(a);
    log.append(b);
    log.beginErase();
    log.erase({200, 100});
    log.endErase();
    log.append(dot(600));
    log.undo();
    EXPECT_TRUE(log.undo());
    EXPECT_EQ(log.annotations(), QList<AnnotationRef>({a, b}));
}
