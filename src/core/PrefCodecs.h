#pragma once

#include "core/AIProvider.h"
#include "core/Prefs.h"

#include <QColor>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vistrel {

// Readings of one stored preference value.
//
// The platform readings convert: a Boolean, a number or a numeric text all give a value;
// anything else (absent, null, an unreadable text, a list) gives false or 0. Numeric texts
// may carry blanks around them; "true"/"yes" and "false"/"no" (any case) also read as
// Booleans. Real numbers are cut toward zero for the integer reading.
//
// The typed readings convert nothing: the value must already be of the setting's kind.
// JSON has one kind of number, so an integer setting accepts a number that is whole and
// fits 64 bits (400 or 400.0, not 0.9), and a real setting accepts any number.
bool platformBoolOf(const QJsonValue &value);
qint64 platformIntegerOf(const QJsonValue &value);
std::optional<bool> typedBool(const QJsonValue &value);
std::optional<qint64> typedInteger(const QJsonValue &value);
std::optional<double> typedReal(const QJsonValue &value);
std::optional<QString> typedText(const QJsonValue &value);

// A hotkey override as stored text: "keyCode,modifiers,display". Decoding splits at the
// first two commas that end a non-empty part, so a display such as "Ctrl+," stays whole;
// both numbers must be plain decimal integers. Malformed text gives nothing.
QString encodeHotKey(const HotKeyTriple &triple);
std::optional<HotKeyTriple> decodeHotKey(const QString &text);

// The last capture region as stored text: "display,x,y,width,height" with the four reals
// in the shortest form that reads back exactly (whole numbers keep ".0"). Decoding keeps
// the parts that read as numbers; exactly five are needed, the display must lie in
// (-1, 2^32), every number must be finite and the size positive, else nothing.
QString encodeLastRegion(const LastRegion &region);
std::optional<LastRegion> decodeLastRegion(const QString &text);
bool isUsableRegion(const LastRegion &region);

// The name under which a per-provider AI setting is kept: the base itself for gemini,
// else base + "." + the provider's raw value ("aiModel.qwen").
QString aiSettingName(const QString &base, AIProvider provider);

// "#RRGGBB" colour text (blanks and tabs around it and the "#" are optional when read).
std::optional<QColor> colorFromHexText(const QString &text);
QString hexTextOf(const QColor &color);

} // namespace vistrel
