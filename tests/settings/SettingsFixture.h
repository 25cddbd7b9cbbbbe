#pragma once

#include "core/AppLanguage.h"
#include "core/HotKeys.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "platform/HotKeyCenter.h"
#include "settings/HotKeyRecorder.h"
#include "settings/SettingsWindow.h"
#include "support/TestSupport.h"
#include "support/X11Client.h"

#include <QApplication>
#include <QJsonValue>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vistrel::test {

// A settings window of the test's own on the X server, with the application's side of the
// hotkeys played by the fixture: every HotKeys::changed() is counted and registers all
// actions again, each action counting its presses.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLanguages::setCurrentForTesting(AppLanguage::zh);
        clearPrefs();
        changedConnection_ = QObject::connect(HotKeys::instance(), &HotKeys::changed, [this] {
            ++changed_;
            registerHotKeys();
        });
        registerHotKeys();
    }

    void TearDown() override
    {
        settings_.reset();
        QObject::disconnect(changedConnection_);
        HotKeyCenter::shared().unregisterAll();
        Toast::dismiss();
        clearPrefs();
        AppLanguages::setCurrentForTesting(std::nullopt);
    }

    static void clearPrefs()
    {
        PrefStore &store = PrefStore::shared();
        for (const QString &key : store.keys())
            store.remove(key);
    }

    void registerHotKeys()
    {
        refused_ = HotKeys::registerAll([this](const QString &id) {
            return std::function<void()>([this, id] { ++presses_[id]; });
        });
    }

    // Builds the window (in the interface language set for the test) and shows it with the
    // keyboard focus.
    SettingsWindow &openWindow()
    {
        settings_ = std::make_unique<SettingsWindow>();
        QMainWindow *window = settings_->window();
        window->show();
        window->raise();
        window->activateWindow();
        EXPECT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }))
            << "the settings window never got the focus";
        return *settings_;
    }

    template <typename W> W *control(const char *name) const
    {
        W *widget = settings_->window()->findChild<W *>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    HotKeyRecorder *recorder(const char *actionId) const
    {
        return control<HotKeyRecorder>(("hotkey." + std::string(actionId)).c_str());
    }

    static QJsonValue stored(const QString &key) { return PrefStore::shared().value(key); }

    static void press(const char *keys) { ASSERT_EQ(xdotoolStatus({"key", keys}), 0) << keys; }

    std::unique_ptr<SettingsWindow> settings_;
    QMetaObject::Connection changedConnection_;
    int changed_ = 0;
    QStringList refused_;
    std::map<QString, int> presses_;
};

} // namespace vistrel::test
