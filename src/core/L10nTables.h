#pragma once

#include "core/AppLanguage.h"

#include <QHash>
#include <QString>

#include <span>

namespace vistrel {

// One key (the Chinese text) with its English and Japanese texts, all UTF-8.
struct L10nRow {
    const char *key;
    const char *en;
    const char *ja;
};

// Every row of the translation tables, in code-point order of the key (L10nTables.cpp).
std::span<const L10nRow> l10nRows();

// The translations of one language (en or ja) keyed by their Chinese text; empty for the
// other languages. Built once, on first use, also under concurrent first use; never changes.
const QHash<QString, QString> &l10nTable(AppLanguage language);

// The lookup rule of L(): ja takes its own table, then the English one, then the key; en
// its own table, then the key; zh the key itself.
QString translate(const QString &key, AppLanguage language, const QHash<QString, QString> &en,
                  const QHash<QString, QString> &ja);

} // namespace vistrel
