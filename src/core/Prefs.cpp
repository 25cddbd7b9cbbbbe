/*
 * Gives each setting a typed getter and setter over the shared preference store, and passes the AI
 * key to a separate key store. A plain setting is described once by a constant holding its key,
 * its reading and its default, and small read and write helpers act on that constant. Nothing is
 * cached here, so a getter sees the latest stored value, and defaults are applied on reading
 * without being written back. The AI address, model and key belong to whichever provider is
 * current at the time of the call, so a switch of provider must come before setting them.
 */
#include "core/Prefs.h"

#include "core/AIKeyStore.h"
#include "core/PrefCodecs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vistrel {

namespace {

// How a setting's stored value is read back.
enum class Reading {
    platformBool,    // the store's Boolean conversion; absent or unreadable: false
    typedBool,       // must be a Boolean, else the default
    platformInteger, // the store's integer conversion; absent or unreadable: 0
    typedInteger,    // must be a whole number, else the default
    typedReal,       // must be a number, else the default
};

// One double carries the default for all three typed kinds: 1 stands for true, 400 becomes the
// integer 400, and 0.9 stays as it is. The platform readings ignore it, so a setting with a
// default other than false or 0 needs a typed reading.
struct Setting {
    const char *key;
    Reading reading;
    double fallback; // the default of typed readings
};

// The settings with a plain Boolean or numeric value: key, reading and default.
constexpr Setting kShowCursor{"showCursor", Reading::platformBool, 0};
// Typed because it is on by default: an absent entry reads as true, while a stored false stays
// false. The platform reading would give false for both.
constexpr Setting kRecordSystemAudio{"recordSystemAudio", Reading::typedBool, 1};
constexpr Setting kRecordMic{"recordMic", Reading::platformBool, 0};
constexpr Setting kRecordClicks{"recordClicks", Reading::typedBool, 1};
constexpr Setting kAutoSave{"autoSave", Reading::platformBool, 0};
constexpr Setting kCornerRadius{"corner", Reading::typedReal, 0};
constexpr Setting kShadow{"shadow", Reading::platformBool, 0};
constexpr Setting kShadowSize{"shadowSize", Reading::typedReal, 18};
constexpr Setting kPresetWidth{"presetW", Reading::typedInteger, 400};
constexpr Setting kPresetHeight{"presetH", Reading::typedInteger, 300};
constexpr Setting kColorFormat{"colorFormat", Reading::platformInteger, 0};
constexpr Setting kExportFormat{"exportFormat", Reading::platformInteger, 0};
constexpr Setting kJpegQuality{"jpegQuality", Reading::typedReal, 0.9};
constexpr Setting kSketch{"sketch", Reading::platformBool, 0};
constexpr Setting kArrowHead{"arrowHead", Reading::platformInteger, 0};
constexpr Setting kFill{"shapeFill", Reading::platformInteger, 0};
constexpr Setting kOpacity{"opacity", Reading::typedReal, 1.0};
constexpr Setting kNumberStyle{"numberStyle", Reading::platformInteger, 0};
constexpr Setting kNumberText{"numberText", Reading::typedBool, 1};
constexpr Setting kMagnifier{"magnifier", Reading::typedBool, 1};
constexpr Setting kDelaySeconds{"delay", Reading::typedInteger, 3};
constexpr Setting kColorIndex{"colorIndex", Reading::platformInteger, 0};
constexpr Setting kSizeIndex{"sizeIndex", Reading::typedInteger, 1};
constexpr Setting kTextStyle{"textStyle", Reading::typedInteger, 2};
constexpr Setting kTextFont{"textFont", Reading::typedInteger, 0};
constexpr Setting kTextSizeIndex{"textSizeIndex", Reading::typedInteger, 1};

// The settings kept as text.
constexpr QLatin1String kSaveDir("saveDir");
constexpr QLatin1String kShadowColor("shadowColor");
constexpr QLatin1String kOpenWithApp("openWithApp");
constexpr QLatin1String kLastRegion("lastRegion");
constexpr QLatin1String kAIProvider("aiProvider");
constexpr QLatin1String kAIBaseURL("aiBaseURL");
constexpr QLatin1String kAIModel("aiModel");
constexpr QLatin1String kAILastPrompt("aiLastPrompt");
constexpr QLatin1String kHotKeyPrefix("hotkey.");

// The first access in a process creates the store and so reads the file.
PrefStore &store()
{
    return PrefStore::shared();
}

QString keyOf(const Setting &setting)
{
    return QString::fromLatin1(setting.key);
}

bool readBool(const Setting &setting)
{
    if (setting.reading == Reading::platformBool)
        return store().platformBool(keyOf(setting));
    // The reading chosen in the table decides the path. A setting of another kind passed here by
    // mistake stops a debug build; with assertions off it would be read as a typed Boolean.
    Q_ASSERT(setting.reading == Reading::typedBool);
    return typedBool(store().value(keyOf(setting))).value_or(setting.fallback != 0);
}

qint64 readInteger(const Setting &setting)
{
    if (setting.reading == Reading::platformInteger)
        return store().platformInteger(keyOf(setting));
    Q_ASSERT(setting.reading == Reading::typedInteger);
    // A missing entry or one of the wrong kind gives the default, so presetW stored as true reads
    // as 400. The cast drops any fraction, so integer settings need whole defaults.
    return typedInteger(store().value(keyOf(setting)))
        .value_or(static_cast<qint64>(setting.fallback));
}

double readReal(const Setting &setting)
{
    Q_ASSERT(setting.reading == Reading::typedReal);
    return typedReal(store().value(keyOf(setting))).value_or(setting.fallback);
}

void writeBool(const Setting &setting, bool on)
{
    // Stored as a JSON Boolean, not as 0 or 1, which is what the typed reading requires to find it
    // again.
    store().setValue(keyOf(setting), on);
}

void writeInteger(const Setting &setting, qint64 value)
{
    // No range check is made here or in the integer setters that use it; a caller that needs
    // limits applies them itself.
    store().setValue(keyOf(setting), value);
}

void writeReal(const Setting &setting, double value)
{
    store().setValue(keyOf(setting), value);
}

// Absent, non-text and empty entries all come back as empty text. Where absence has its own
// meaning, use readOptionalText().
QString readText(const QString &key)
{
    return typedText(store().value(key)).value_or(QString());
}

std::optional<QString> readOptionalText(const QString &key)
{
    return typedText(store().value(key));
}

// No value removes the key, so the next optional read reports absence. An empty text is still a
// value and is stored.
void writeOptionalText(const QString &key, const std::optional<QString> &text)
{
    if (text)
        store().setValue(key, *text);
    else
        store().remove(key);
}

// Checked on each call, since a folder can vanish or become read-only while the application runs.
bool isWritableFolder(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.isWritable();
}

} // namespace

QString Prefs::saveDir()
{
    const QString stored = readText(kSaveDir);
    // An unusable folder is passed over but stays in the settings, so it is used again once it is
    // back, for example after a drive is mounted.
    if (isWritableFolder(stored))
        return QDir::cleanPath(stored);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The desktop folder may not exist yet. The result is not checked, so the returned path can
    // still be missing if creation fails.
    QDir().mkpath(desktop);
    return desktop;
}

QString Prefs::storedSaveDir()
{
    return readText(kSaveDir);
}

bool Prefs::standsInForSaveDir(const QString &folder)
{
    const QString chosen = storedSaveDir();
    // Both sides are made absolute and cleaned, so "/a/b/" and "/a/./b" count as the same folder.
    // Only the text is compared: a link and its target count as different.
    return !chosen.isEmpty() && QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()) !=
                                    QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Stored without a check. An empty path amounts to no choice: saveDir() then gives the desktop and
// standsInForSaveDir() gives false.
void Prefs::setSaveDir(const QString &path)
{
    store().setValue(kSaveDir, path);
}

bool Prefs::showCursor()
{
    return readBool(kShowCursor);
}

void Prefs::setShowCursor(bool on)
{
    writeBool(kShowCursor, on);
}

bool Prefs::recordSystemAudio()
{
    return readBool(kRecordSystemAudio);
}

void Prefs::setRecordSystemAudio(bool on)
{
    writeBool(kRecordSystemAudio, on);
}

bool Prefs::recordMic()
{
    return readBool(kRecordMic);
}

void Prefs::setRecordMic(bool on)
{
    writeBool(kRecordMic, on);
}

bool Prefs::recordClicks()
{
    return readBool(kRecordClicks);
}

void Prefs::setRecordClicks(bool on)
{
    writeBool(kRecordClicks, on);
}

bool Prefs::autoSave()
{
    return readBool(kAutoSave);
}

void Prefs::setAutoSave(bool on)
{
    writeBool(kAutoSave, on);
}

double Prefs::cornerRadius()
{
    return readReal(kCornerRadius);
}

void Prefs::setCornerRadius(double radius)
{
    writeReal(kCornerRadius, radius);
}

bool Prefs::shadow()
{
    return readBool(kShadow);
}

void Prefs::setShadow(bool on)
{
    writeBool(kShadow, on);
}

double Prefs::shadowSize()
{
    return readReal(kShadowSize);
}

void Prefs::setShadowSize(double size)
{
    writeReal(kShadowSize, size);
}

QColor Prefs::shadowColor()
{
    // Text that does not convert to a colour gives black, as does a missing entry.
    return colorFromHexText(readText(kShadowColor)).value_or(QColor(Qt::black));
}

void Prefs::setShadowColor(const QColor &color)
{
    store().setValue(kShadowColor, hexTextOf(color));
}

qint64 Prefs::presetWidth()
{
    return readInteger(kPresetWidth);
}

void Prefs::setPresetWidth(qint64 pixels)
{
    writeInteger(kPresetWidth, pixels);
}

qint64 Prefs::presetHeight()
{
    return readInteger(kPresetHeight);
}

void Prefs::setPresetHeight(qint64 pixels)
{
    writeInteger(kPresetHeight, pixels);
}

qint64 Prefs::colorFormat()
{
    return readInteger(kColorFormat);
}

void Prefs::setColorFormat(qint64 raw)
{
    writeInteger(kColorFormat, raw);
}

qint64 Prefs::exportFormat()
{
    return readInteger(kExportFormat);
}

void Prefs::setExportFormat(qint64 raw)
{
    writeInteger(kExportFormat, raw);
}

// Returned as stored, without limiting it to a range; 0.9 applies only when no number is stored.
double Prefs::jpegQuality()
{
    return readReal(kJpegQuality);
}

void Prefs::setJpegQuality(double quality)
{
    writeReal(kJpegQuality, quality);
}

// No value means no application was chosen; passing no value to the setter returns to that state.
std::optional<QString> Prefs::openWithApp()
{
    return readOptionalText(kOpenWithApp);
}

void Prefs::setOpenWithApp(const std::optional<QString> &app)
{
    writeOptionalText(kOpenWithApp, app);
}

bool Prefs::sketch()
{
    return readBool(kSketch);
}

void Prefs::setSketch(bool on)
{
    writeBool(kSketch, on);
}

qint64 Prefs::arrowHead()
{
    return readInteger(kArrowHead);
}

void Prefs::setArrowHead(qint64 raw)
{
    writeInteger(kArrowHead, raw);
}

qint64 Prefs::fill()
{
    // Only three fill styles exist; anything beyond them means the filled one.
    const qint64 raw = readInteger(kFill);
    // A stored 3 or 7 reads as 1, while 0, 1, 2 and negative numbers pass through. The stored
    // number itself is not corrected.
    return raw >= 3 ? 1 : raw;
}

void Prefs::setFill(qint64 raw)
{
    writeInteger(kFill, raw);
}

double Prefs::opacity()
{
    return readReal(kOpacity);
}

void Prefs::setOpacity(double opacity)
{
    writeReal(kOpacity, opacity);
}

qint64 Prefs::numberStyle()
{
    return readInteger(kNumberStyle);
}

void Prefs::setNumberStyle(qint64 raw)
{
    writeInteger(kNumberStyle, raw);
}

bool Prefs::numberText()
{
    return readBool(kNumberText);
}

void Prefs::setNumberText(bool on)
{
    writeBool(kNumberText, on);
}

bool Prefs::magnifier()
{
    return readBool(kMagnifier);
}

void Prefs::setMagnifier(bool on)
{
    writeBool(kMagnifier, on);
}

// The raw stored number, 3 when absent. A stored 30 comes back as 30 here and as 10 from
// delaySecondsInEffect(), which is the one to use for a countdown.
qint64 Prefs::delaySeconds()
{
    return readInteger(kDelaySeconds);
}

void Prefs::setDelaySeconds(qint64 seconds)
{
    writeInteger(kDelaySeconds, seconds);
}

qint64 Prefs::colorIndex()
{
    return readInteger(kColorIndex);
}

void Prefs::setColorIndex(qint64 index)
{
    writeInteger(kColorIndex, index);
}

// Absent gives 1, unlike colorIndex(), which gives 0, because this setting uses the typed reading
// with its own default.
qint64 Prefs::sizeIndex()
{
    return readInteger(kSizeIndex);
}

void Prefs::setSizeIndex(qint64 index)
{
    writeInteger(kSizeIndex, index);
}

qint64 Prefs::textStyle()
{
    return readInteger(kTextStyle);
}

void Prefs::setTextStyle(qint64 raw)
{
    writeInteger(kTextStyle, raw);
}

qint64 Prefs::textFont()
{
    return readInteger(kTextFont);
}

void Prefs::setTextFont(qint64 index)
{
    writeInteger(kTextFont, index);
}

qint64 Prefs::textSizeIndex()
{
    return readInteger(kTextSizeIndex);
}

void Prefs::setTextSizeIndex(qint64 index)
{
    writeInteger(kTextSizeIndex, index);
}

std::optional<LastRegion> Prefs::lastRegion()
{
    const auto text = readOptionalText(kLastRegion);
    // No region is returned both when none is stored and when the stored text does not decode, so
    // callers handle one case.
    return text ? decodeLastRegion(*text) : std::nullopt;
}

void Prefs::setLastRegion(const std::optional<LastRegion> &region)
{
    // A region that could never be read back is not kept either.
    if (region && isUsableRegion(*region))
        store().setValue(kLastRegion, encodeLastRegion(*region));
    else
        store().remove(kLastRegion);
}

AIProvider Prefs::aiProvider()
{
    // A missing or unknown provider name falls back to gemini. The address, model and key
    // accessors then work with gemini too.
    return AIProviders::fromRawValue(readText(kAIProvider)).value_or(AIProvider::gemini);
}

void Prefs::setAiProvider(AIProvider provider)
{
    store().setValue(kAIProvider, AIProviders::rawValue(provider));
}

QString Prefs::aiBaseURL()
{
    // Read once, so the stored entry and the default belong to the same provider even if another
    // thread switches it in between.
    const AIProvider provider = aiProvider();
    const QString stored = readText(aiSettingName(kAIBaseURL, provider));
    // Empty counts as not set, so storing an empty address brings back the provider's default.
    return stored.isEmpty() ? AIProviders::defaultBase(provider) : stored;
}

void Prefs::setAiBaseURL(const QString &base)
{
    store().setValue(aiSettingName(kAIBaseURL, aiProvider()), base);
}

QString Prefs::aiModel()
{
    const AIProvider provider = aiProvider();
    const QString stored = readText(aiSettingName(kAIModel, provider));
    return stored.isEmpty() ? AIProviders::defaultModel(provider) : stored;
}

void Prefs::setAiModel(const QString &model)
{
    // Saved under the name for the current provider; aiModel() looks under another name once the
    // provider changes.
    store().setValue(aiSettingName(kAIModel, aiProvider()), model);
}

QString Prefs::aiLastPrompt()
{
    return readText(kAILastPrompt);
}

void Prefs::setAiLastPrompt(const QString &prompt)
{
    store().setValue(kAILastPrompt, prompt);
}

QString Prefs::aiKey()
{
    return AIKeyStore::shared().key(aiProvider());
}

void Prefs::setAiKey(const QString &key, std::function<void(QString error)> done)
{
    // The provider is picked at the time of the call, so switching it before done runs does not
    // redirect this key.
    AIKeyStore::shared().setKey(aiProvider(), key, std::move(done));
}

void Prefs::loadSecrets(std::function<void()> done)
{
    AIKeyStore::shared().load(std::move(done));
}

std::optional<HotKeyTriple> Prefs::hotKey(const QString &actionId)
{
    const auto text = readOptionalText(kHotKeyPrefix + actionId);
    // A missing entry and undecodable text both give no value. An action deliberately left without
    // a shortcut is different: it has a stored triple with a key code below 0.
    return text ? decodeHotKey(*text) : std::nullopt;
}

void Prefs::setHotKey(const QString &actionId, const std::optional<HotKeyTriple> &value)
{
    // No value removes the entry. To record that an action has no shortcut, pass a triple with a
    // negative key code instead. An action id "x" is kept under "hotkey.x".
    writeOptionalText(kHotKeyPrefix + actionId,
                      value ? std::optional<QString>(encodeHotKey(*value)) : std::nullopt);
}

} // namespace vistrel
