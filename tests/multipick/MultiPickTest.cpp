/*
 * Runs the multi-window pick against a live desktop: two viewer processes supply overlapping
 * windows of known solid colours, and a capture session is started over them. The fixture brings
 * up the windows, then the session, then keeps the focused view, through which the tests reach the
 * pick's state, bar and buttons. Shift-clicks build up the pick, after which Return, save or pin
 * ends the session and delivers the picture. Expected pictures and frames are read from the same
 * view and window list, so whatever needs the view has to be worked out before the session ends.
 */
#include "multipick/MultiPick.h"
#include "capture/Capturer.h"
#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "gfx/Geometry.h"
#include "hud/HUDPanel.h"
#include "multipick/MultiRender.h"
#include "overlay/AIBar.h"
#include "overlay/OverlayOptionsFixture.h"
#include "support/RootBackground.h"

#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Another program's window showing a picture, at a place of the left monitor.
class ViewerWindow {
public:
    // Returns only after xdotool has been asked to wait for a visible window of this title;
    // whether its frame is also listed for capture is checked separately in SetUp.
    ViewerWindow(const QString &title, QPoint at, QColor colour)
    {
        // One flat colour lets a single pixel tell which window, or which desktop picture, is seen
        // at a point.
        QImage picture(QSize(320, 240), QImage::Format_RGB32);
        picture.fill(colour);
        // The title doubles as the file name, so it must be valid as one; each object has its own
        // directory.
        file_ = dir_.filePath(title + QStringLiteral(".png"));
        picture.save(file_);
        process_.start(QStringLiteral("display"), {QStringLiteral("-geometry"),
                                                   QStringLiteral("+%1+%2").arg(at.x()).arg(at.y()),
                                                   QStringLiteral("-title"), title, file_});
        process_.waitForStarted();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), title});
    }
    ~ViewerWindow()
    {
        // The viewer has to be gone, not just told to go, before its picture and directory are
        // removed.
        process_.kill();
        process_.waitForFinished();
    }
    ViewerWindow(const ViewerWindow &) = delete;
    ViewerWindow &operator=(const ViewerWindow &) = delete;

private:
    // Declared first and therefore destroyed last, after the process that reads the picture in it.
    QTemporaryDir dir_;
    QString file_;
    QProcess process_;
};

// The frame of the listed window that holds a point (Qt's global points), or nothing.
QRect frameAround(QPoint p)
{
    // The first listed rectangle holding the point wins, so where windows overlap the answer
    // depends on the list's order. The tests ask at (260, 230) and (600, 480), which each lie in
    // just one of the pictures: the back one covers 200–520 × 150–390, the front one 420–740 ×
    // 300–540.
    for (const QRectF &r : Capturer::windowRects()) {
        const QRect q = ScreenLayout::current().flip(r).toRect();
        if (q.contains(p))
            return q;
    }
    return {};
}

// Each test starts with two overlapping viewers, the pointer away from both, and a running session
// with nothing picked.
class MultiPickTest : public OverlayOptionsTest {
protected:
    void SetUp() override
    {
        OverlayOptionsTest::SetUp();
        installMultiPick();
        // Kept so that TearDown can show the same widgets again.
        hiddenDesktops_ = hideDesktops();
        // The order of these two matters: the window mapped later ends up on top. The pictures
        // overlap in a patch 100 points wide and 90 high.
        back_ = std::make_unique<ViewerWindow>(QStringLiteral("vistrel-pick-back"),
                                               QPoint(200, 150), QColor(30, 160, 90));
        front_ = std::make_unique<ViewerWindow>(QStringLiteral("vistrel-pick-front"),
                                                QPoint(420, 300), QColor(200, 60, 40));
        // Both frames are listed; the front one (mapped last) overlaps the back one.
        ASSERT_TRUE(waitUntil(
            [] {
                // A null frame means the window is not listed yet. Equal frames would mean that
                // one window covers both points, so they are refused too.
                const QRect back = frameAround({260, 230});
                const QRect front = frameAround({600, 480});
                return !back.isNull() && !front.isNull() && back != front && back.intersects(front);
            },
            20000));
        // This point lies outside both viewers, so no picked or pickable viewer is under the
        // pointer when the session begins.
        ASSERT_TRUE(moveTo({1000, 700}));
        session_ = startAndWait();
        ASSERT_NE(session_, nullptr);
        view_ = session_->focusedView();
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override
    {
        OverlayOptionsTest::TearDown();
        front_.reset();
        back_.reset();
        // as_const keeps the loop from detaching the list.
        for (QWidget *w : std::as_const(hiddenDesktops_)) {
            w->show();
            // Widgets of other kinds give null here and are shown without a wait.
            if (auto *picture = dynamic_cast<PictureWindow *>(w))
                waitUntilShown(picture->picture(), w->pos());
        }
    }

    // Shift-click at a point of the screen and wait until the pick has taken it.
    bool shiftClick(QPoint p)
    {
        // Both parts of the state are remembered, because a click on the bare desktop changes only
        // the flag and a click on a window changes only the list. A click that alters neither
        // makes the wait run out and the helper return false.
        const QList<int> before = view_->state().multi;
        const bool desktopBefore = view_->state().multiDesktop;
        return click(p, QStringLiteral("shift")) && waitUntil([&] {
                   return view_->state().multi != before ||
                          view_->state().multiDesktop != desktopBefore;
               });
    }
    // Looked up afresh on each call; it can be null before the first Shift-click has been taken.
    MultiPick *pick() const { return MultiPick::find(*view_); }

    // What the pick composes, worked out from the same capture.
    MultiRenderInput input(const QImage &desktopPicture = {}) const
    {
        // Reads the live view, so call it before the session ends.
        MultiRenderInput in;
        in.screenshot = view_->shot().image;
        in.scale = view_->state().scale;
        in.bounds = view_->state().bounds;
        in.windowRects = view_->state().windowRects;
        // These are indices into windowRects, so both must come from the same state.
        in.picked = view_->state().multi;
        in.onDesktop = view_->state().multiDesktop;
        in.desktopPicture = desktopPicture;
        return in;
    }

    QList<QWidget *> hiddenDesktops_;
    std::unique_ptr<ViewerWindow> back_;
    std::unique_ptr<ViewerWindow> front_;
    // Not owned. The desktop test sets it to null after a session ends, which tells its next round
    // to start another; view_ is stale until then.
    CaptureSession *session_ = nullptr;
    OverlayView *view_ = nullptr;
};

// Pixels whose colour differs by more than a rounding step (PNG stores unpremultiplied).
qint64 visiblyDifferent(const QImage &a, const QImage &b)
{
    // A negative result keeps a wrong size from passing as zero differences.
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            const int alpha = std::abs(qAlpha(p) - qAlpha(q));
            // Colour is ignored at low alpha, where unpremultiplying magnifies rounding: at alpha
            // 10, stored values 4 and 5 become about 102 and 128. Alpha itself is still compared
            // there.
            const bool colour = qAlpha(p) > 16 && (std::abs(qRed(p) - qRed(q)) > 3 ||
                                                   std::abs(qGreen(p) - qGreen(q)) > 3 ||
                                                   std::abs(qBlue(p) - qBlue(q)) > 3);
            count += alpha > 1 || colour;
        }
    return count;
}

} // namespace

TEST_F(MultiPickTest, ShiftClicksPickWindowsAndReturnCopiesTheirComposition)
{
    // The front window is picked first and the back one second, so the stacking checked below
    // cannot come from the order of the clicks.
    ASSERT_TRUE(shiftClick({600, 480}));
    ASSERT_TRUE(shiftClick({260, 230}));
    ASSERT_EQ(view_->state().multi.size(), 2);
    ASSERT_NE(pick(), nullptr);
    EXPECT_EQ(pick()->highlights().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return pick()->bar()->isVisible(); }));
    EXPECT_EQ(pick()->label()->text(), multiLabelText(2, false));
    // Centred, 90 points over the bottom edge.
    const QRect bar = pick()->bar()->geometry();
    EXPECT_NEAR(bar.center().x(), 640, 1);
    // QRect::bottom() is the last row inside the rectangle, so a bar ending at 710 reports 709.
    EXPECT_EQ(bar.bottom() + 1, 800 - 90);
    for (const char *title : {"完成", "保存", "带壳", "贴图", "取消"})
        EXPECT_NE(pick()->button(L(QString::fromUtf8(title))), nullptr) << title;

    // The window under the pointer keeps its blue outline above its green highlight.
    {
        const std::optional<HoleLook> look = view_->state().holeLook();
        ASSERT_TRUE(look);
        // The look's rectangle has its origin at the bottom left, while the grabbed image counts
        // rows from the top.
        const QRect edge = gfx::flipY(look->borderRect, view_->height()).toRect();
        const QImage shown = view_->grab().toImage();
        const QColor top = shown.pixelColor(edge.center().x(), edge.top());
        EXPECT_GT(top.blue(), top.green() + 40) << top.name().toStdString();
    }

    // A second Shift-click on a picked window lets it go; a third takes it again.
    ASSERT_TRUE(shiftClick({260, 230}));
    EXPECT_EQ(view_->state().multi.size(), 1);
    EXPECT_EQ(pick()->highlights().size(), 1);
    EXPECT_EQ(pick()->label()->text(), multiLabelText(1, false));
    // A build without pinned images or frames offers neither.
    session_->services().handOffs.pin = nullptr;
    session_->services().handOffs.shell = nullptr;
    // Changes the pick once the hand-offs are gone, so the lookups below see the bar as updated
    // without them.
    ASSERT_TRUE(shiftClick({260, 230}));
    ASSERT_EQ(view_->state().multi.size(), 2);
    EXPECT_EQ(pick()->button(L(QStringLiteral("贴图"))), nullptr);
    EXPECT_EQ(pick()->button(L(QStringLiteral("带壳"))), nullptr);

    // Composed before Return, since the view is needed for the input.
    const std::optional<QImage> expected = renderMulti(input());
    ASSERT_TRUE(expected);
    const QRect front = frameAround({600, 480});
    const QRect back = frameAround({260, 230});
    const QRect both = front.united(back);
    // Forty points on each side. If the frames were just the pictures, their union would be 540 ×
    // 390 and the canvas 620 × 470.
    EXPECT_EQ(expected->size(), both.size() + QSize(80, 80));

    // Return without a selection copies the composition.
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    QImage copied;
    ASSERT_TRUE(waitUntil([&] {
        copied = clipboardPng();
        return !copied.isNull();
    }));
    EXPECT_EQ(visiblyDifferent(copied, *expected), 0);
    // The front window is whole, on top of the back one; the margin is transparent.
    const QPoint origin = both.topLeft() - QPoint(40, 40);
    EXPECT_EQ(copied.pixelColor(front.center() - origin), QColor(200, 60, 40));
    // Near the front window's top left corner the back window lies underneath, so this pixel would
    // be green if the stacking were reversed. The offset keeps clear of the rounded corner.
    EXPECT_EQ(copied.pixelColor(front.topLeft() + QPoint(12, 40) - origin), QColor(200, 60, 40));
    EXPECT_EQ(copied.pixelColor(back.topLeft() + QPoint(30, 60) - origin), QColor(30, 160, 90));
    EXPECT_EQ(copied.pixelColor(2, 2).alpha(), 0);
    ASSERT_TRUE(waitUntil([] {
        return toastText() == LF(QStringLiteral("已复制 %@ 个窗口"), {QStringLiteral("2")});
    }));
    // Copying writes no file, and without a dragged selection there is no region to remember.
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_FALSE(Prefs::lastRegion());
}

// The pick's bar and the AI bar show their round buttons alike: one style, one size of
// text, one height.
TEST_F(MultiPickTest, ItsButtonsLookLikeThoseOfTheAIBar)
{
    ASSERT_TRUE(shiftClick({600, 480}));
    ASSERT_TRUE(waitUntil([&] { return pick()->bar()->isVisible(); }));
    // A selection made afterwards keeps the pick's bar; its AI mode shows the AI bar.
    ASSERT_TRUE(drag({300, 200}, {700, 500}));
    ASSERT_TRUE(waitUntil([&] { return view_->toolbar()->isVisible(); }));
    AIBar::toggle(*view_);
    ASSERT_TRUE(waitUntil([&] { return view_->optionsBar()->isVisible(); }));
    const QList<QPushButton *> aiButtons = view_->optionsBar()->findChildren<QPushButton *>();
    ASSERT_FALSE(aiButtons.isEmpty());
    const QPushButton *preset = aiButtons.first();
    const QPushButton *done = pick()->button(L(QStringLiteral("完成")));
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(pick()->bar()->isVisible());
    EXPECT_EQ(done->styleSheet().toStdString(), preset->styleSheet().toStdString());
    // QFontInfo gives the size really used, even where a font was set in points and its own
    // pixelSize() is -1.
    EXPECT_EQ(QFontInfo(done->font()).pixelSize(), QFontInfo(preset->font()).pixelSize());
    EXPECT_EQ(done->height(), preset->height());
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty())
        view_->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/bars.png"));
}

TEST_F(MultiPickTest, OnTheDesktopPictureTheCompositionIsSavedOverIt)
{
    // GNOME's background setting names a picture file; the root window has another one.
    const QString keyfileDir =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/glib-2.0/settings");
    QDir().mkpath(keyfileDir);
    const QString pictureFile = testRoot() + QStringLiteral("/wallpaper.png");
    QImage wallpaper(640, 400, QImage::Format_RGB32);
    wallpaper.fill(QColor(70, 80, 200));
    ASSERT_TRUE(wallpaper.save(pictureFile));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    // A failed ASSERT returns from the test at once; the guard puts the environment back on that
    // path as well.
    const auto restore = qScopeGuard([desktopBefore] {
        qunsetenv("GSETTINGS_BACKEND");
        qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
    });
    // Its colour differs from the wallpaper file's, so one margin pixel shows which source was
    // used. It must outlive all the rounds.
    RootBackground root({{QRect(0, 0, 2560, 800), QColor(230, 200, 20)}});
    ASSERT_TRUE(root.valid());

    struct Case {
        const char *name;
        const char *currentDesktop;
        QString uri;
        QColor desktop;
    };
    // GNOME keeps its picture in its setting; other desktops on the root window, and there
    // the setting only names GNOME's default.
    const Case cases[] = {
        {"GNOME setting", "ubuntu:GNOME", QUrl::fromLocalFile(pictureFile).toString(),
         QColor(70, 80, 200)},
        {"root pixmap under GNOME", "GNOME", QStringLiteral("file:///nowhere/missing.png"),
         QColor(230, 200, 20)},
        {"root pixmap elsewhere", "openbox", QUrl::fromLocalFile(pictureFile).toString(),
         QColor(230, 200, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_CURRENT_DESKTOP", c.currentDesktop);
        // Truncating replaces the previous round's setting, and closing the file flushes it before
        // the desktop is picked.
        QFile keyfile(keyfileDir + QStringLiteral("/keyfile"));
        ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        keyfile.write("[org/gnome/desktop/background]\npicture-uri='" + c.uri.toUtf8() + "'\n");
        keyfile.close();
        // The first round uses the session from SetUp; saving ends it, so later rounds start their
        // own.
        if (!session_) {
            ASSERT_TRUE(moveTo({1000, 700}));
            session_ = startAndWait();
            ASSERT_NE(session_, nullptr);
            view_ = session_->focusedView();
        }

        // Shift-click on the bare desktop: the picture goes under the windows, no bar yet.
        ASSERT_TRUE(shiftClick({1000, 100}));
        EXPECT_TRUE(view_->state().multiDesktop);
        ASSERT_NE(pick(), nullptr);
        // The desktop alone does not bring up the bar; a window must be picked too.
        EXPECT_FALSE(pick()->bar()->isVisible());
        ASSERT_TRUE(shiftClick({600, 480}));
        ASSERT_TRUE(waitUntil([&] { return pick()->bar()->isVisible(); }));
        EXPECT_EQ(pick()->label()->text(), multiLabelText(1, true));
        EXPECT_TRUE(pick()->label()->text().contains(L(QStringLiteral(" + 桌面壁纸做底"))));

        QPushButton *save = pick()->button(L(QStringLiteral("保存")));
        ASSERT_NE(save, nullptr);
        // The new file's name is found below as the one missing from this list.
        const QStringList before = saved();
        ASSERT_TRUE(clickOn(save));
        ASSERT_TRUE(waitForEnd());
        session_ = nullptr;
        ASSERT_TRUE(waitUntil([&] { return saved().size() == before.size() + 1; }));
        QString name;
        for (const QString &file : saved())
            if (!before.contains(file))
                name = file;
        QImage image;
        // The file can be listed before it is completely written, so loading is repeated until it
        // decodes.
        ASSERT_TRUE(waitUntil([&] {
            image = QImage(savedPath(name));
            return !image.isNull();
        }));
        const QRect front = frameAround({600, 480});
        // With the desktop picture the canvas is cut at the display's edges, but this window is
        // more than 40 points from each of them, so the full margin remains.
        EXPECT_EQ(image.size(), front.size() + QSize(80, 80));
        // The margin shows the desktop picture; the window itself is unchanged.
        EXPECT_EQ(image.pixelColor(3, 3), c.desktop);
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(200, 60, 40));
        ASSERT_TRUE(
            waitUntil([&] { return toastText() == LF(QStringLiteral("已保存：%@"), {name}); }));
    }
}

TEST_F(MultiPickTest, APinnedCompositionIsCentredOnThePointer)
{
    QImage pinned;
    qreal pinnedScale = 0;
    QRectF pinnedAt;
    // Set before the first Shift-click so that the bar offers the button. The lambda writes to
    // locals of this test, which waits for the session's end before reading them.
    session_->services().handOffs.pin = [&](const QImage &image, qreal scale, const QRectF &at) {
        pinned = image;
        pinnedScale = scale;
        pinnedAt = at;
    };
    bool framed = false;
    session_->services().handOffs.shell = [&framed](const QImage &, qreal) { framed = true; };
    ASSERT_TRUE(shiftClick({600, 480}));
    ASSERT_TRUE(waitUntil([&] { return pick() && pick()->bar()->isVisible(); }));
    ASSERT_NE(pick()->button(L(QStringLiteral("带壳"))), nullptr);
    QPushButton *pin = pick()->button(L(QStringLiteral("贴图")));
    ASSERT_NE(pin, nullptr);
    // Taken before the click, because the click ends the session that the button belongs to.
    const QPoint at = pin->mapToGlobal(pin->rect().center());
    ASSERT_TRUE(click(at));
    ASSERT_TRUE(waitForEnd());
    ASSERT_FALSE(pinned.isNull());
    EXPECT_FALSE(framed);
    EXPECT_EQ(pinnedScale, 1);
    // The rectangle is in points and the image in pixels; the sizes agree because the scale is 1.
    EXPECT_EQ(pinnedAt.size(), QSizeF(pinned.size()));
    // Global points with the origin at the bottom left of the primary screen.
    EXPECT_EQ(pinnedAt.center(), QPointF(at.x(), 800 - at.y()));
}
