// An image opened for annotation on the test X server: the overlay shows it fitted to the
// screen, and every way out of the overlay hands on the image at its own pixels.
#include "capture/ScreenTestSupport.h"
#include "core/AppLanguage.h"
#include "core/ExportFormat.h"
#include "core/HangWatchdog.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "hud/IconButton.h"
#include "output/Toast.h"
#include "overlay/AIBar.h"
#include "overlay/OverlayTestSupport.h"
#include "support/TickGaps.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Noise: any scaling, shift or crop of the picture shows at once.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(quint32(size.width()) * 31u + quint32(size.height()));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// What a hand-off received.
struct Received {
    QString to;
    QImage image;
    qreal scale = 0;
};

class OpenedImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        Prefs::setSaveDir(folder_.path());
        Prefs::setExportFormat(ExportFormat::png);
        Prefs::setAutoSave(false);
        Prefs::setCornerRadius(0);
        Prefs::setShadow(false);
        Prefs::setLastRegion(std::nullopt);
        ASSERT_TRUE(moveTo({640, 400}));
    }
    void TearDown() override
    {
        if (CaptureSession *s = CaptureSession::current())
            s->end();
        ASSERT_TRUE(waitForEnd());
    }

    // Services whose hand-offs keep what they are given.
    SessionServices services()
    {
        SessionServices s = SessionServices::installed();
        s.largestFinalPixels = largestPixels;
        s.handOffs.pin = [this](const QImage &image, qreal scale, const QRectF &) {
            received.append({QStringLiteral("pin"), image, scale});
        };
        s.handOffs.recognize = [this](const QImage &image) {
            received.append({QStringLiteral("recognize"), image, 0});
        };
        s.handOffs.translate = [this](const QImage &image) {
            received.append({QStringLiteral("translate"), image, 0});
        };
        s.handOffs.shell = [this](const QImage &image, qreal scale) {
            received.append({QStringLiteral("shell"), image, scale});
        };
        s.handOffs.editWithAI = [this](const QImage &image, qreal scale) {
            received.append({QStringLiteral("AI"), image, scale});
        };
        s.handOffs.editWithAIPrompt = [this](const QImage &image, qreal scale, const QString &,
                                             bool) {
            received.append({QStringLiteral("AI"), image, scale});
        };
        s.handOffs.splitLayers = [this](const QImage &image) {
            received.append({QStringLiteral("layers"), image, 0});
        };
        return s;
    }

    // Opens the image and waits until its overlay has the keyboard.
    OverlayView *open(const QImage &image)
    {
        CaptureSession::startEditing(image, services());
        if (!waitUntil([] {
                const CaptureSession *s = CaptureSession::current();
                return overlaysShown(s) && s->windows().first()->hasKeyboardGrab();
            }))
            return nullptr;
        return CaptureSession::current()->views().first();
    }

    QStringList saved() const { return QDir(folder_.path()).entryList(QDir::Files); }

    QTemporaryDir folder_;
    QList<Received> received;
    qint64 largestPixels = kLargestFinalPixels;
};

// How many times longer the main thread may pause here than in a plain build: under
// AddressSanitizer every allocation and memory access is checked.
int slowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

} // namespace

// The test screens are 1280 × 800 points at scale 1: 1920 × 1080 pixels are shown as
// 1056 × 594 points, 1000 × 1000 as 594 × 594, a 1280 × 30,000 scrolling capture as 25 × 594.
TEST_F(OpenedImageTest, ReturnCopiesTheWholeImageAtItsOwnPixels)
{
    for (const QSize size : {QSize(1920, 1080), QSize(1000, 1000), QSize(1280, 6000)}) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()).toStdString());
        const QImage image = noise(size);
        OverlayView *view = open(image);
        ASSERT_NE(view, nullptr);
        // The bar tells the size of what comes out.
        EXPECT_EQ(view->sizeLabel()->text(),
                  QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()));
        const QImage before = clipboardPng();
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitForEnd());
        const QImage copied = waitForClipboardPng(before);
        ASSERT_EQ(copied.size(), size);
        EXPECT_EQ(differingPixels(copied, image), 0);
    }
}

TEST_F(OpenedImageTest, EveryOtherWayOutHandsOnTheImageItself)
{
    const QImage image = noise({1920, 1080});
    // Shown at 1056 points across: 1920 / 1056 pixels to the point.
    const qreal scale = 1920.0 / 1056;
    using Action = void (*)(OverlayView &);
    const struct {
        const char *name;
        Action action;
        QStringList to;
    } actions[] = {
        {"pin", [](OverlayView &v) { v.pinAction(); }, {QStringLiteral("pin")}},
        {"recognize", [](OverlayView &v) { v.ocrAction(); }, {QStringLiteral("recognize")}},
        {"translate", [](OverlayView &v) { v.translateAction(); }, {QStringLiteral("translate")}},
        {"frame", [](OverlayView &v) { v.shellAction(); }, {QStringLiteral("shell")}},
        {"AI preset", [](OverlayView &v) { AIBar::preset(v, 0); }, {QStringLiteral("AI")}},
        // Without a service key the AI window opens first.
        {"layer split",
         [](OverlayView &v) { AIBar::splitLayers(v); },
         {QStringLiteral("layers"), QStringLiteral("AI")}},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        received.clear();
        OverlayView *view = open(image);
        ASSERT_NE(view, nullptr);
        a.action(*view);
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(received.size(), 1);
        EXPECT_TRUE(a.to.contains(received[0].to)) << received[0].to.toStdString();
        ASSERT_EQ(received[0].image.size(), image.size());
        EXPECT_EQ(differingPixels(received[0].image, image), 0);
        if (received[0].scale > 0) {
            EXPECT_NEAR(received[0].scale, scale, 1e-9);
        }
    }

    // Saving writes the image's own pixels.
    OverlayView *view = open(image);
    ASSERT_NE(view, nullptr);
    view->saveAction();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitUntil([&] { return saved().size() == 1 && Toast::current(); }));
    const QImage file(QDir(folder_.path()).filePath(saved().first()));
    ASSERT_EQ(file.size(), image.size());
    EXPECT_EQ(differingPixels(file, image), 0);
}

TEST_F(OpenedImageTest, APartIsCutFromTheImageAndMoreThanItHasTheCanvasAround)
{
    const QImage image = noise({1920, 1080});
    OverlayView *view = open(image);
    ASSERT_NE(view, nullptr);
    const QRectF placed = view->state().selection.value();
    ASSERT_EQ(placed, QRectF(112, 133, 1056, 594));

    // 66 × 33 points inside the image, 66 points from its left and 99 below its top edge:
    // 120 × 60 pixels of it, at 1920 / 1056 pixels to the point.
    view->preselect(QRectF(placed.x() + 66, placed.bottom() - 132, 66, 33));
    const QRect cut(120, 180, 120, 60);
    EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("120 × 60"));
    const std::optional<QImage> part = view->render(false);
    ASSERT_TRUE(part);
    EXPECT_EQ(differingPixels(*part, image.copy(cut)), 0);

    // 33 points of canvas on every side, at the image's scale.
    view->preselect(placed.adjusted(-33, -33, 33, 33));
    const std::optional<QImage> framed = view->render(false);
    ASSERT_TRUE(framed);
    ASSERT_EQ(framed->size(), QSize(1920 + 120, 1080 + 120));
    EXPECT_EQ(differingPixels(framed->copy(60, 60, 1920, 1080), image), 0);
    const QColor canvas(31, 31, 31); // the dark canvas the image is shown on
    for (const QPoint p : {QPoint(0, 0), QPoint(59, 600), QPoint(2039, 1139), QPoint(1000, 1140)})
        EXPECT_EQ(framed->pixelColor(p).rgb(), canvas.rgb()) << p.x() << "," << p.y();
}

TEST_F(OpenedImageTest, AnnotationsLandOnTheImagePixelsUnderThem)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    Prefs::setColorIndex(3); // blue
    OverlayView *view = open(image);
    ASSERT_NE(view, nullptr);
    const QRectF placed = view->state().selection.value();
    ASSERT_TRUE(clickOn(view->toolButton(Tool::pen)));
    ASSERT_TRUE(waitUntil([&] { return view->state().tool == Tool::pen; }));
    // A stroke across the middle of the shown image: screen y = 800 − (133 + 297) = 370.
    const int y = int(800 - (placed.y() + placed.height() / 2));
    ASSERT_TRUE(drag({400, y}, {800, y}));
    ASSERT_TRUE(waitUntil([&] { return view->state().log.annotations().size() == 1; }));
    const std::optional<QImage> out = view->render(false);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), image.size());
    // The stroke runs from x = (400 − 112) × 1.818 = 524 to 1251 on row 540.
    const auto blueish = [&](int x, int row) {
        const QColor c = out->pixelColor(x, row);
        return c.blue() > 150 && c.red() < 120;
    };
    EXPECT_TRUE(blueish(888, 540));
    EXPECT_TRUE(blueish(560, 540));
    EXPECT_TRUE(blueish(1220, 540));
    EXPECT_FALSE(blueish(888, 500));
    EXPECT_FALSE(blueish(480, 540));
    EXPECT_FALSE(blueish(1300, 540));
    Prefs::setColorIndex(0);
}

// Strips a pixel thick: shown a few points thick instead of not at all, and handed on at
// their own pixels. VISTREL_SCREENSHOT_DIR keeps a picture of the overlay in each language.
TEST_F(OpenedImageTest, StripsOnePixelThickOpenAndCopyAsThemselves)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    const struct {
        QSize size;
        const char *name;
    } cases[] = {{{30000, 1}, "wide"}, {{1, 30000}, "tall"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = noise(c.size);
        OverlayView *view = open(image);
        ASSERT_NE(view, nullptr) << "the strip did not open";
        const QRectF shown = view->state().selection.value();
        EXPECT_GE(std::min(shown.width(), shown.height()), 8); // points: visible
        EXPECT_EQ(view->sizeLabel()->text(),
                  QStringLiteral("%1 × %2").arg(c.size.width()).arg(c.size.height()));
        const QImage before = clipboardPng();
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitForEnd());
        const QImage copied = waitForClipboardPng(before);
        ASSERT_EQ(copied.size(), c.size);
        EXPECT_EQ(differingPixels(copied, image), 0);
    }
    if (shots.isEmpty())
        return;
    // The widest size text the bar shows: a long scrolling capture.
    QImage scroll(1280, 30000, QImage::Format_RGB32);
    scroll.fill(Qt::darkCyan);
    const std::pair<QImage, const char *> pictures[] = {
        {noise({30000, 1}), "wide"}, {noise({1920, 1080}), "photo"}, {scroll, "scroll"}};
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        for (const auto &c : pictures) {
            OverlayView *view = open(c.first);
            ASSERT_NE(view, nullptr);
            view->window()->grab().save(
                QString::fromLocal8Bit(shots) +
                QStringLiteral("/opened-%1-%2.png")
                    .arg(QLatin1String(c.second), AppLanguages::rawValue(language)));
            CaptureSession::current()->end();
            ASSERT_TRUE(waitForEnd());
        }
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// A large image with corners and the shadow is finished off the main thread: timers keep
// firing (the longest gap between two ticks of a 10 ms timer stays under what the hang
// watchdog calls a hang) while the overlay is busy, and the image comes out at its own size.
TEST_F(OpenedImageTest, ALargeImageFinishesWhileTheMainThreadKeepsAnswering)
{
    Prefs::setShadow(true);
    Prefs::setCornerRadius(10);
    QImage image(4000, 10000, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    OverlayView *view = open(image);
    ASSERT_NE(view, nullptr);
    // What the process does once, whatever it finishes: the busy pointer is loaded from the
    // cursor theme and a toast's text is laid out the first time they are shown.
    for (OverlayView *v : CaptureSession::current()->views()) {
        v->setCursor(Qt::BusyCursor);
        v->setCursor(Qt::CrossCursor);
    }
    Toast::show(L(QStringLiteral("处理中…")));
    ASSERT_TRUE(waitUntil([] { return Toast::current() && Toast::current()->isVisible(); }));
    Toast::dismiss();

    test::TickGaps gaps(10);
    ASSERT_TRUE(waitUntil([&] { return gaps.ticking(); }));
    view->doneAction();
    // Busy meanwhile: input is not taken, and a second finish is ignored.
    if (CaptureSession *s = CaptureSession::current()) {
        EXPECT_TRUE(s->busy());
        view->doneAction();
    }
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    if (!shots.isEmpty() &&
        waitUntil([] { return test::toastText() == L(QStringLiteral("处理中…")); }))
        QProcess::startDetached(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
             QString::fromLocal8Bit(shots) + QStringLiteral("/finishing-busy.png")});
    ASSERT_TRUE(waitForEnd(120000));
    ASSERT_TRUE(
        waitUntil([] { return test::toastText() == L(QStringLiteral("已复制到剪贴板")); }, 120000))
        << test::toastText().toStdString();
    gaps.stop();
    RecordProperty("longest_gap_ms", int(gaps.longestMs()));
    EXPECT_LT(gaps.longestMs(), HangWatchdog::Options().threshold.count() * slowdown());
    // The program's own copy, without a round trip through PNG: the image with a 29-pixel
    // margin for its shadow on every side.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QImage copied = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(copied.size(), QSize(4000 + 58, 10000 + 58));
    EXPECT_EQ(copied.pixelColor(29 + 2000, 29 + 5000).rgb(), QColor(200, 120, 40).rgb());
    EXPECT_GT(copied.pixelColor(29 + 2000, 29 + 10000 + 4).alpha(), 20);
}

// When the limit on a result's pixels makes it smaller than the image, the toast says so and
// gives the size that came out, whole on the screen in each language. VISTREL_SCREENSHOT_DIR
// keeps a picture of the toast in each.
TEST_F(OpenedImageTest, AResultMadeSmallerByTheLimitSaysSo)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    largestPixels = 800 * 600 / 4;
    const QImage image = noise({800, 600});
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        const QString name = AppLanguages::rawValue(language);
        SCOPED_TRACE(name.toStdString());
        AppLanguages::setCurrentForTesting(language);
        OverlayView *view = open(image);
        ASSERT_NE(view, nullptr);
        const QString size = view->sizeLabel()->text();
        const QStringList sides = size.split(QStringLiteral(" × "));
        ASSERT_EQ(sides.size(), 2) << size.toStdString();
        EXPECT_LE(sides[0].toInt() * sides[1].toInt(), largestPixels);
        EXPECT_GT(sides[0].toInt(), 380);
        Toast::dismiss();
        view->doneAction();
        ASSERT_TRUE(waitForEnd());
        ASSERT_TRUE(waitUntil([] { return Toast::current() != nullptr; }));
        QWidget *toast = Toast::current();
        EXPECT_EQ(test::toastText(),
                  LF(QStringLiteral("%@；图片超出最大尺寸，已缩小为 %@ × %@ 像素"),
                     {L(QStringLiteral("已复制到剪贴板")), sides[0], sides[1]}));
        const QRect screen = toast->screen()->geometry();
        EXPECT_TRUE(screen.contains(toast->frameGeometry()))
            << toast->frameGeometry().width() << " wide on a screen " << screen.width();
        if (!shots.isEmpty())
            toast->grab().save(QString::fromLocal8Bit(shots) +
                               QStringLiteral("/reduced-toast-%1.png").arg(name));
        // The program's own copy, at the size the toast gives.
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(),
                  QSize(sides[0].toInt(), sides[1].toInt()));
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}
