#pragma once

#include "core/AIProvider.h"

#include <QColor>
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vistrel {

// The stored form of one hotkey: Carbon key code, Carbon modifier mask, display text.
// A key code below 0 marks an action without a shortcut.
struct HotKeyTriple {
    qint64 keyCode = -1;
    qint64 modifiers = 0;
    QString display;
    bool operator==(const HotKeyTriple &) const = default;
};

// The region of the last capture: the display number and the rectangle in that display's
// overlay points (origin bottom left).
struct LastRegion {
    quint32 display = 0;
    QRectF rect;
    bool operator==(const LastRegion &) const = default;
};

// The typed preferences file ($XDG_CONFIG_HOME/Vistrel/prefs.json). Values keep their JSON
// kind (Boolean, number, text), so the typed readings can tell them apart. Thread-safe.
//
// Reads and writes work on the values in memory; the file is written atomically on a
// worker thread shortly after a change (changes in quick succession share one write), by
// flush(), and when the application is about to quit. A file that cannot be read or
// parsed is set aside as "prefs.json.bad" (then ".bad.2", ...) and the store starts empty.
class PrefStore {
public:
    static PrefStore &shared(); // over defaultFilePath()
    static QString defaultFilePath();

    explicit PrefStore(const QString &filePath);
    ~PrefStore(); // writes what is pending
    PrefStore(const PrefStore &) = delete;
    PrefStore &operator=(const PrefStore &) = delete;

    QString filePath() const;
    QStringList keys() const;

    QJsonValue value(const QString &key) const; // Undefined when absent
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // The platform readings: absent or unreadable gives false / 0; numbers and numeric
    // texts convert.
    bool platformBool(const QString &key) const;
    qint64 platformInteger(const QString &key) const;

    // Writes pending changes to disk now (also done shortly after every change and at exit).
    void flush();
    // How long changes gather before the worker writes them (250 ms unless changed).
    void setWriteDelay(std::chrono::milliseconds delay);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// One static accessor per setting; read on every access, defaults applied in code.
class Prefs {
public:
    static QString saveDir(); // a folder path; the Desktop when the stored one is missing
    // The folder as stored, whether usable or not; empty when none is set.
    static QString storedSaveDir();
    // Whether `folder` stands in for the folder set in the settings (saveDir() could not use
    // that one); false when none is set.
    static bool standsInForSaveDir(const QString &folder);
    static void setSaveDir(const QString &path);
    static bool showCursor();
    static void setShowCursor(bool on);
    static bool recordSystemAudio();
    static void setRecordSystemAudio(bool on);
    static bool recordMic();
    static void setRecordMic(bool on);
    static bool recordClicks();
    static void setRecordClicks(bool on);
    static bool autoSave();
    static void setAutoSave(bool on);
    static double cornerRadius();
    static void setCornerRadius(double radius);
    static bool shadow();
    static void setShadow(bool on);
    static double shadowSize();
    static void setShadowSize(double size);
    static QColor shadowColor();
    static void setShadowColor(const QColor &color);
    static qint64 presetWidth();
    static void setPresetWidth(qint64 pixels);
    static qint64 presetHeight();
    static void setPresetHeight(qint64 pixels);
    static qint64 colorFormat();
    static void setColorFormat(qint64 raw);
    static qint64 exportFormat();
    static void setExportFormat(qint64 raw);
    static double jpegQuality();
    static void setJpegQuality(double quality);
    static std::optional<QString> openWithApp();
    static void setOpenWithApp(const std::optional<QString> &app);
    static bool sketch();
    static void setSketch(bool on);
    static qint64 arrowHead();
    static void setArrowHead(qint64 raw);
    static qint64 fill();
    static void setFill(qint64 raw);
    static double opacity();
    static void setOpacity(double opacity);
    static qint64 numberStyle();
    static void setNumberStyle(qint64 raw);
    static bool numberText();
    static void setNumberText(bool on);
    static bool magnifier();
    static void setMagnifier(bool on);
    static qint64 delaySeconds();
    // The delay as the countdown runs it: below 0 counts as 0, above maxDelaySeconds as
    // maxDelaySeconds.
    static constexpr qint64 maxDelaySeconds = 10;
    static int delaySecondsInEffect() { return clampedDelay(delaySeconds()); }
    static int clampedDelay(qint64 stored)
    {
        return int(stored < 0 ? 0 : stored > maxDelaySeconds ? maxDelaySeconds : stored);
    }
    static void setDelaySeconds(qint64 seconds);
    static qint64 colorIndex();
    static void setColorIndex(qint64 index);
    static qint64 sizeIndex();
    static void setSizeIndex(qint64 index);
    static qint64 textStyle();
    static void setTextStyle(qint64 raw);
    static qint64 textFont();
    static void setTextFont(qint64 index);
    static qint64 textSizeIndex();
    static void setTextSizeIndex(qint64 index);
    static std::optional<LastRegion> lastRegion();
    static void setLastRegion(const std::optional<LastRegion> &region);

    static AIProvider aiProvider();
    static void setAiProvider(AIProvider provider);
    static QString aiBaseURL();
    static void setAiBaseURL(const QString &base);
    static QString aiModel();
    static void setAiModel(const QString &model);
    static QString aiLastPrompt();
    static void setAiLastPrompt(const QString &prompt);

    // The AI key of the current provider lives in the secret store, never in prefs.json.
    // Reads come from the process's copy, loaded by loadSecrets() at start; a write
    // updates that copy at once and reaches the secret store asynchronously. done (on the
    // main thread) gets an empty text on success, else the error's description.
    static QString aiKey();
    static void setAiKey(const QString &key, std::function<void(QString error)> done = {});
    static void loadSecrets(std::function<void()> done = {});

    static std::optional<HotKeyTriple> hotKey(const QString &actionId);
    static void setHotKey(const QString &actionId, const std::optional<HotKeyTriple> &value);
};

} // namespace vistrel
