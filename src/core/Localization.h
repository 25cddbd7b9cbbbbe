#pragma once

#include "core/AppLanguage.h"

#include <QString>
#include <QStringList>

namespace vistrel {

// Every user-visible text is written in Chinese in the code and is its own key.
// L() returns the text in the process language (AppLanguages::current()): Chinese gives the
// key itself; English the English text, else the key; Japanese the Japanese text, else the
// English text, else the key. A key missing from the tables is never an error.
// Callable from any thread. How to add a key: see the top of L10nTables.cpp.
QString L(const QString &key);

// L() of the key used as a format, in one pass from left to right over the translated text:
// each "%@" takes the next argument, "%%" gives one percent sign, and every other character,
// a lone "%" and a "%" at the end included, stays as it is. Argument texts are inserted
// verbatim and never read as formats. A count mismatch is never an error: a "%@" without an
// argument gives nothing, extra arguments are ignored. Callers pass numbers already written
// as text; "%d" and other printf placeholders are left alone.
QString LF(const QString &key, const QStringList &arguments);

// A text as the title of a menu item or a button (push, tool, check and radio buttons, tabs).
// Qt reads an "&" there as the mark of a keyboard mnemonic: "Capture & OCR" would show
// "Capture  OCR", and a tray menu "Capture _OCR". Every "&" is doubled so that the title
// shows as written; this program sets no mnemonics of its own.
QString menuTitle(const QString &text);

// Qt's own texts (dialog buttons, file dialogs, network errors) in the process language:
// installs Qt's translation for Chinese or Japanese into the application, once; English
// needs none. The texts Qt's translations lack (the file dialogs' "Folder") come from our
// tables, and Qt's default locale (dates, file-type descriptions) becomes the process
// language's. Returns whether Qt's translation is in place. Main thread, after the
// application object exists.
bool installQtTranslations();
// The base name of Qt's translation file for a language ("qtbase_zh_CN", "qtbase_ja"),
// empty for English.
QString qtTranslationName(AppLanguage language);

} // namespace vistrel

// Marks a key written into a table of its own and looked up with L() later (colour names,
// style names, presets), so that the key check of the tests sees it. Expands to the literal.
#define L_NOOP(key) key
