#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vistrel {

// The features that the status menu and the hotkeys offer but that other parts of the
// program bring. A feature is off until its entry exists; while it is off, its menu items
// are hidden and its hotkeys are not registered, so nothing on screen does nothing.
//   aiImage                  HandOffs::editWithAI (the AI window)
//   ocr, translate, shell    HandOffs::recognize, ::translate, ::shell (the recognition
//                            and translation windows, pins and the device frame, filled
//                            by installFeatures())
//   longShot                 LongShotController::isAvailable()
//   record                   ScreenRecorder::isAvailable()
enum class Feature {
    aiImage,   // "打开图片做 AI 美化…": the AI window on an opened image
    ocr,       // capture, then text recognition
    translate, // capture, then translation
    shell,     // capture, then the device-frame window
    longShot,  // capture a region, then the scrolling capture
    record,    // the screen recorder
};

// Entries of the application that a later feature installs at start-up.
struct AppFeatures {
    // Ends a running recording and calls done once its file is complete and the finished
    // recordings that wait unsaved in their result windows are kept (at once when there is
    // none). Quitting waits for it, so a recording is never cut off or lost. Installed by the
    // screen recorder.
    std::function<void(std::function<void()> done)> finishRecording;

    static AppFeatures &shared();
};

// Fills the hand-offs to the windows every build has (pins and the device frame), installs
// text recognition and offline translation with their windows, and the overlay's options
// bar and typing. Runs once at start-up, before the menu is built and the hotkeys are
// registered; a feature that registers its own hand-off (the AI window) fills the
// program's hand-offs itself.
void installFeatures();

// The hand-offs to the pin and device-frame windows alone.
void installWindowHandOffs();

// Whether a feature is on in this process.
bool featureEnabled(Feature feature);

// The feature a hotkey action needs, by action id; nothing for the actions that only need
// the capture overlay.
std::optional<Feature> featureOfAction(const QString &actionId);

} // namespace vistrel
