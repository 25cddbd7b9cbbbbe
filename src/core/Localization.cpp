/*
 * Turns the Chinese source texts into the process language and brings Qt's own texts into line
 * with it. L() picks the language, translate() walks the fallbacks, and LF() fills arguments into
 * what L() returned. The lookups share two hash tables, built once on first use and only read
 * afterwards. installQtTranslations() adds Qt's translation file and a small translator whose
 * texts come from L(), so the language current when it first runs with an application object fixes
 * those texts.
 */
#include "core/Localization.h"

#include "core/AppLanguage.h"
#include "core/L10nTables.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vistrel {

namespace {

struct Tables {
    QHash<QString, QString> en;
    QHash<QString, QString> ja;
};

// The initialization of a function-local static is thread-safe: the first caller builds both
// tables while others wait, and later calls take no lock of their own.
const Tables &tables()
{
    static const Tables built = [] {
        Tables t;
        const auto rows = l10nRows();
        t.en.reserve(qsizetype(rows.size()));
        t.ja.reserve(qsizetype(rows.size()));
        for (const L10nRow &row : rows) {
            // insert() replaces, so when a key occurs in two rows the later row wins in both
            // tables.
            const QString key = QString::fromUtf8(row.key);
            t.en.insert(key, QString::fromUtf8(row.en));
            t.ja.insert(key, QString::fromUtf8(row.ja));
        }
        return t;
    }();
    return built;
}

} // namespace

const QHash<QString, QString> &l10nTable(AppLanguage language)
{
    // Returned by reference, so the empty table has to outlive the call.
    static const QHash<QString, QString> none;
    switch (language) {
    case AppLanguage::en:
        return tables().en;
    case AppLanguage::ja:
        return tables().ja;
    case AppLanguage::system:
    case AppLanguage::zh:
        break;
    }
    return none;
}

// An entry whose text is empty still counts as found and is returned empty; only an absent key
// moves on to the next table. With a key that only `en` holds, Japanese gives the English text.
QString translate(const QString &key, AppLanguage language, const QHash<QString, QString> &en,
                  const QHash<QString, QString> &ja)
{
    switch (language) {
    case AppLanguage::ja:
        if (const auto found = ja.constFind(key); found != ja.constEnd())
            return *found;
        // The Japanese case has to stay directly above the English one, since this fall-through is
        // the fallback.
        [[fallthrough]];
    case AppLanguage::en:
        if (const auto found = en.constFind(key); found != en.constEnd())
            return *found;
        return key;
    case AppLanguage::system:
    case AppLanguage::zh:
        break;
    }
    return key;
}

QString L(const QString &key)
{
    const AppLanguage language = AppLanguages::current();
    // Returns before tables() is touched, so Chinese lookups never cause the tables to be built.
    if (language == AppLanguage::zh)
        return key;
    return translate(key, language, tables().en, tables().ja);
}

// Apply it to the translated text, not to the key: a key with doubled ampersands would no longer
// match its row. It is not idempotent either, as a second pass turns "&&" into "&&&&".
QString menuTitle(const QString &text)
{
    QString title = text;
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// With the format "%@ of %@, 5%%" and the single argument "2" the result is "2 of , 5%".
QString LF(const QString &key, const QStringList &arguments)
{
    const QString format = L(key);
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar n = format[i + 1];
            if (n == QLatin1Char('@')) {
                // The argument goes to `out`, which is never scanned, so a "%@" inside an argument
                // stays as text.
                if (next < arguments.size())
                    out += arguments[next];
                ++next;
                ++i;
                continue;
            }
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                // Skips the second character of the pair, so "%%@" gives a literal "%@" and takes
                // no argument.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString qtTranslationName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zh:
        return QStringLiteral("qtbase_zh_CN");
    case AppLanguage::ja:
        return QStringLiteral("qtbase_ja");
    case AppLanguage::system:
    case AppLanguage::en:
        break;
    }
    // installQtTranslations() takes the empty name as "nothing to load".
    return {};
}

namespace {

// The texts of the file dialogs' type column ("Folder"), which Qt's own translation files
// for Chinese and Japanese lack, in the process language. Its table is made before it is
// installed and only read afterwards: the file dialogs ask from their worker thread.
class FileTypeTexts : public QTranslator {
public:
    explicit FileTypeTexts(QObject *parent) : QTranslator(parent)
    {
        texts_.insert(QStringLiteral("Folder"), L(QStringLiteral("文件夹")));
        texts_.insert(QStringLiteral("Drive"), L(QStringLiteral("驱动器")));
        texts_.insert(QStringLiteral("Shortcut"), L(QStringLiteral("快捷方式")));
        texts_.insert(QStringLiteral("Unknown"), L(QStringLiteral("未知")));
    }

    // The base class calls itself empty as long as no translation file is loaded into it, and
    // installTranslator() asks this before it announces a language change.
    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || !sourceText || qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        // An unknown text gives a null string, as a foreign context does above. Qt takes null as
        // "not translated here" and asks the next translator.
        return texts_.value(QString::fromLatin1(sourceText));
    }

private:
    QHash<QString, QString> texts_;
};

QLocale localeOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zh:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case AppLanguage::ja:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case AppLanguage::system:
    case AppLanguage::en:
        break;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

// Two steps with separate flags: the locale and file-type texts are set once, while loading Qt's
// file is tried again on each call until it succeeds. A call before the application object exists
// changes nothing and can be repeated.
bool installQtTranslations()
{
    static QTranslator *installed = nullptr;
    static bool fileTypes = false;
    if (!fileTypes && QCoreApplication::instance()) {
        fileTypes = true;
        // Dates and the descriptions of file types in Qt's dialogs follow the interface
        // language too, not only the desktop's.
        QLocale::setDefault(localeOf(AppLanguages::current()));
        // Qt asks the translator installed last first, so Qt's own file, installed below, has
        // precedence and this one fills its gaps. The application owns it.
        QCoreApplication::installTranslator(new FileTypeTexts(QCoreApplication::instance()));
    }
    if (installed)
        return true;
    const QString name = qtTranslationName(AppLanguages::current());
    auto *app = QCoreApplication::instance();
    if (name.isEmpty() || !app)
        return false;
    auto *translator = new QTranslator(app);
    // Both a missing file and a refused installation end in deletion, and `installed` stays null,
    // so a later call starts afresh.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace vistrel
