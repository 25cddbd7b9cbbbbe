#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace vistrel {

// The features that the status menu and the hotkeys offer but that other parts of the
// program bring. A feature is off until its entry exists; while it is off, its menu items
// are hidden and its hotkeys are not registered, so nothing on screen does nothing.
enum class Feature {
    settings,  // the settings window ("设置…", a second start of the program)
    feedback,  // the feedback form
    aiImage,   // the AI window on an opened image
    ocr,       // capture, then text recognition
    translate, // capture, then translation
    shell,     // capture, then the device-frame window
    longShot,  // capture a region, then the scrolling capture
    record,    // the screen recorder
};

// The entries that switch the application-level features on. Each feature installs its
// entry once at start-up, in main() before AppDelegate::start(). The capture features (ocr,
// translate, shell, longShot, record) are switched on where the capture overlay hands its result on
// (OverlayHandoffs, LongShotController::isAvailable, ScreenRecorder::isAvailable).
struct AppFeatures {
    // Shows the one settings window, bringing it to the front.
    std::function<void()> showSettings;
    // Opens the feedback form for this application, version and language code
    // ("zh", "en" or "ja").
    std::function<void(const QString &app, const QString &version, const QString &language)>
        openFeedback;
    // Opens the AI window on an image (scale 1, no prompt, no automatic run).
    std::function<void(const QImage &image)> openAIImage;
    // Ends a running recording and calls done once its file is complete (at once when
    // nothing records). Quitting waits for it, so a recording is never cut off.
    std::function<void(std::function<void()> done)> finishRecording;

    static AppFeatures &shared();
};

// Whether a feature is on in this process.
bool featureEnabled(Feature feature);

// The feature a hotkey action needs, by action id; nothing for the actions that only need
// the capture overlay.
std::optional<Feature> featureOfAction(const QString &actionId);

} // namespace vistrel
