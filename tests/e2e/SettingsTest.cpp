#include "e2e/E2eSupport.h"

#include "core/Localization.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QWidget>

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

// A window of this test program holding the keyboard: the keys that no global grab takes
// reach it.
class KeyWitness : public QWidget {
public:
    KeyWitness()
    {
        setWindowTitle(QStringLiteral("key witness"));
        setGeometry(900, 500, 200, 120);
    }
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->keyCombination()); }
};

} // namespace

TEST_F(E2eTest, ShortcutRecordedInTheSettingsIsStoredAndMovesTheCaptureHotkey)
{
    ASSERT_EQ(app.request(QStringLiteral("settings")), QByteArray("ok\n"));
    XWindow settings;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const XWindow &window : app.windows()) {
            if (window.name == L(QStringLiteral("Vistrel 设置")))
                settings = window;
        }
        return settings.id != 0;
    }));
    // The window opens on its shortcuts page.
    const std::optional<QRect> recorder = app.waitForWidget(QStringLiteral("hotkey.capture"));
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(test::click(recorder->center()));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == settings.id; }));
    ASSERT_TRUE(test::key(QStringLiteral("alt+s")));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return app.storedPrefs().value(QStringLiteral("hotkey.capture")) ==
                   QLatin1String("1,2048,Alt+S");
        },
        20000))
        << QJsonDocument(app.storedPrefs()).toJson().toStdString();

    // Alt+A is no longer grabbed: it reaches the window that has the keyboard.
    KeyWitness witness;
    witness.show();
    witness.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return witness.isActiveWindow(); }));
    ASSERT_TRUE(test::key(QStringLiteral("alt+a")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return witness.keys.contains(QKeyCombination(Qt::AltModifier, Qt::Key_A)); }));
    EXPECT_TRUE(app.overlays().isEmpty());

    // Alt+S is the capture hotkey now.
    ASSERT_TRUE(test::key(QStringLiteral("alt+s")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    EXPECT_FALSE(witness.keys.contains(QKeyCombination(Qt::AltModifier, Qt::Key_S)));
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitForOverlays(0));
    EXPECT_EQ(app.logMessages().filter(QStringLiteral("打开截图界面")).size(), 1);
}
