/*
 * Walks C++ source from left to right, without a real parser, and collects the literal keys passed
 * to L, LF and L_NOOP. The main loop looks at the current character and hands over to a method
 * that skips blanks, comments, literals or numbers, or to the identifier handler, which recognises
 * the calls and tries to read their first argument as a key. These methods share the position i
 * and the line counter, and each picks up where the last one stopped. When an argument turns out
 * not to be a literal key, scanning starts again just behind the opening bracket.
 */
#include "L10nKeyScanner.h"

#include <optional>
#include <string>

namespace vistrel::test {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name is read as one word and an L at its end is
// not taken for a call. The cast matters where char is signed, as such bytes would otherwise be
// negative.
bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// Encodes one code point in one to four bytes, with six bits in each continuation byte. U+4FDD
// takes the three-byte branch: 0xE0 | 0x4, 0x80 | 0x3F and 0x80 | 0x1D give E4 BF 9D.
void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Good for a single run(): i, line and found are never reset. The source is copied, but errors
// stays the caller's list and may be null.
class Scanner {
public:
    Scanner(const QByteArray &source, QStringList *errors)
        : s(source.constData(), size_t(source.size())), errors(errors)
    {
    }

    QList<FoundKey> run()
    {
        // Each branch moves i forward, and a failed key attempt goes back no further than behind
        // its bracket, so the loop comes to an end.
        while (i < s.size()) {
            const char c = s[i];
            if (skipSpaceOrComment())
                continue;
            if (c == '"') {
                readLiteralBody(false, false);
                continue;
            }
            if (c == '\'') {
                skipCharLiteral();
                continue;
            }
            // Numbers are taken whole because a digit separator is a single quote: in 1'000 it
            // would otherwise open a character literal and hide the code after it.
            if (c >= '0' && c <= '9') {
                skipNumber();
                continue;
            }
            if (isIdentStart(c)) {
                handleIdentifier();
                continue;
            }
            ++i;
        }
        return found;
    }

private:
    std::string s;
    QStringList *errors;
    size_t i = 0;
    int line = 1;
    QList<FoundKey> found;

    // Gives a null character beyond the end, so callers can look ahead without a bounds check,
    // even when i itself has stepped past the end.
    char at(size_t p) const { return p < s.size() ? s[p] : '\0'; }

    void error(const QString &what)
    {
        // The list is null when the caller wants no messages, and also while readLiteralBody reads
        // a literal that is not a key.
        if (errors)
            errors->append(QStringLiteral("line %1: %2").arg(line).arg(what));
    }

    // Skips one blank, line break or comment; false when none starts at i.
    bool skipSpaceOrComment()
    {
        const char c = at(i);
        if (c == '\n') {
            ++line;
            ++i;
            return true;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            return true;
        }
        if (c == '\\' && at(i + 1) == '\n') {
            i += 2;
            ++line;
            return true;
        }
        if (c == '/' && at(i + 1) == '/') {
            // The line break itself is left for the next call, which counts it.
            while (i < s.size() && s[i] != '\n')
                ++i;
            return true;
        }
        if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < s.size() && !(s[i] == '*' && at(i + 1) == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            // Steps over the closing mark. After an unclosed comment this puts i beyond the end,
            // which at() and the loop conditions allow for.
            i += 2;
            return true;
        }
        return false;
    }

    void skipSpaceAndComments()
    {
        while (i < s.size() && skipSpaceOrComment()) {
        }
    }

    void skipNumber()
    {
        // Digits, digit separators, hex digits, suffixes and exponents with their sign.
        while (i < s.size()) {
            const char c = s[i];
            // The first pass always takes a digit, so s[i - 1] below exists. A sign is taken only
            // straight after an exponent letter: 1e+5 is one number, while 1+5 stops at the plus.
            if (isIdentChar(c) || c == '.' || c == '\'') {
                ++i;
            } else if ((c == '+' || c == '-') &&
                       (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P')) {
                ++i;
            } else {
                break;
            }
        }
    }

    void skipCharLiteral()
    {
        ++i; // opening quote
        while (i < s.size() && s[i] != '\'' && s[i] != '\n') {
            // An escape takes two characters, so the escaped quote in '\'' does not end the
            // literal.
            if (s[i] == '\\')
                ++i;
            ++i;
        }
        ++i;
    }

    // Reads a literal whose opening quote is at i; returns its decoded text (UTF-8). Only
    // the literals of keys report what cannot be decoded.
    std::optional<std::string> readLiteralBody(bool raw, bool key)
    {
        if (raw)
            return readRawBody();
        QStringList *const report = errors;
        // With the list hidden, error() does nothing. It has to be put back before returning, or
        // later bad keys would go unreported.
        if (!key)
            errors = nullptr;
        auto decoded = readPlainBody();
        errors = report;
        return decoded;
    }

    // Decodes up to the closing quote. A bad escape only clears ok and reading goes on, so i still
    // ends up behind the literal and further bad escapes get their own messages; the text is then
    // dropped as a whole.
    std::optional<std::string> readPlainBody()
    {
        std::string out;
        bool ok = true;
        ++i; // opening quote
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                ++i;
                return ok ? std::optional(out) : std::nullopt;
            }
            if (c == '\n') {
                error(QStringLiteral("unterminated string literal"));
                // i stays on the line break, so the next skip counts it.
                return std::nullopt;
            }
            if (c != '\\') {
                out += c;
                ++i;
                continue;
            }
            const char e = at(i + 1);
            i += 2;
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
            case '"':
            case '\'':
            case '?':
                out += e;
                break;
            case '\n':
                ++line; // line continuation inside the literal
                break;
            case 'u':
            case 'U': {
                const size_t digits = e == 'u' ? 4 : 8;
                // Near the end of the source substr returns fewer characters than asked for, which
                // is why the length is checked as well as the parse.
                const QString hex = QString::fromLatin1(s.substr(i, digits));
                bool parsed = false;
                const uint code = hex.toUInt(&parsed, 16);
                if (!parsed || size_t(hex.size()) != digits) {
                    error(QStringLiteral("bad \\%1 escape").arg(QLatin1Char(e)));
                    ok = false;
                } else {
                    appendUtf8(out, char32_t(code));
                }
                i += digits;
                break;
            }
            // Catches \x and octal escapes among others. Only the letter has been consumed, so in
            // \x41 the 41 is read as plain text, which does no harm because the key is already
            // rejected.
            default:
                error(QStringLiteral("escape \\%1 is not supported in a key; write the "
                                     "character itself")
                          .arg(QLatin1Char(e)));
                ok = false;
                break;
            }
        }
        error(QStringLiteral("unterminated string literal"));
        return std::nullopt;
    }

    std::optional<std::string> readRawBody()
    {
        // R"delim( ... )delim"
        const size_t open = s.find('(', i);
        if (open == std::string::npos)
            return std::nullopt;
        // i is on the opening quote, so the delimiter is what lies between it and the bracket. For
        // R"x(a")x" it is x and the closing mark is )x", so the quote after a does not end the
        // literal. Nothing in the body is decoded.
        const std::string delim = s.substr(i + 1, open - i - 1);
        const std::string close = ")" + delim + "\"";
        const size_t end = s.find(close, open + 1);
        if (end == std::string::npos) {
            i = s.size();
            return std::nullopt;
        }
        std::string body = s.substr(open + 1, end - open - 1);
        for (char c : body) {
            if (c == '\n')
                ++line;
        }
        i = end + close.size();
        return body;
    }

    std::string readIdentifier()
    {
        const size_t start = i;
        while (i < s.size() && isIdentChar(s[i]))
            ++i;
        return s.substr(start, i - start);
    }

    static bool isEncodingPrefix(const std::string &id)
    {
        return id == "u" || id == "U" || id == "L" || id == "u8";
    }

    static bool isRawPrefix(const std::string &id)
    {
        return id == "R" || id == "uR" || id == "UR" || id == "LR" || id == "u8R";
    }

    void handleIdentifier()
    {
        const bool boundary = i == 0 || !isIdentChar(s[i - 1]);
        const std::string id = readIdentifier();
        // A prefix counts only when the quote follows at once: L"a" is a wide literal, while
        // L("a") and L ("a") are calls.
        if (at(i) == '"' && (isEncodingPrefix(id) || isRawPrefix(id))) {
            readLiteralBody(isRawPrefix(id), false);
            skipSuffix();
            return;
        }
        if (at(i) == '\'' && isEncodingPrefix(id)) {
            skipCharLiteral();
            return;
        }
        if (!boundary || (id != "L" && id != "LF" && id != "L_NOOP"))
            return;
        // The reported line is that of the call's name, even if the key stands on a later line.
        const int callLine = line;
        const size_t afterName = i;
        skipSpaceAndComments();
        if (at(i) != '(') {
            i = afterName;
            return;
        }
        ++i;
        // Kept for a failed attempt. In L(cond ? L("a") : b) the outer argument is no literal, but
        // scanning again from here still finds the inner call.
        const size_t argumentStart = i;
        const int argumentLine = line;
        // On success i is left on the bracket or comma behind the key, so the main loop goes on
        // through the other arguments and finds calls nested there too.
        if (const auto key = readKeyArgument()) {
            found.append({QString::fromUtf8(key->data(), qsizetype(key->size())), callLine});
            return;
        }
        // Not a literal key: scan the argument as ordinary code.
        i = argumentStart;
        line = argumentLine;
    }

    void skipSuffix()
    {
        // A user-defined literal suffix such as _s or _L1.
        if (at(i) == '_')
            readIdentifier();
    }

    // After "L(": the literal key with its wrappers, when the whole argument is one.
    std::optional<std::string> readKeyArgument()
    {
        int wrappers = 0;
        for (;;) {
            skipSpaceAndComments();
            if (!isIdentStart(at(i)))
                break;
            const size_t save = i;
            const int saveLine = line;
            std::string id = readIdentifier();
            if (id == "QString" && at(i) == ':' && at(i + 1) == ':') {
                i += 2;
                const std::string member = readIdentifier();
                if (member != "fromUtf8") {
                    i = save;
                    line = saveLine;
                    return std::nullopt;
                }
                id = "QString::fromUtf8";
            }
            // The prefix belongs to the literal, as in u"a"_s, so it is handed back for the second
            // loop to read.
            if (isEncodingPrefix(id) || isRawPrefix(id)) {
                i = save;
                line = saveLine;
                break;
            }
            const bool wrapper = id == "QStringLiteral" || id == "QString" ||
                                 id == "QString::fromUtf8" || id == "QLatin1String" ||
                                 id == "QStringView";
            skipSpaceAndComments();
            // Any other name, such as a variable or a function, means a computed key, so the
            // attempt ends without an error.
            if (!wrapper || at(i) != '(')
                return std::nullopt;
            ++i;
            ++wrappers;
        }
        std::string key;
        bool any = false;
        for (;;) {
            skipSpaceAndComments();
            bool raw = false;
            if (isIdentStart(at(i))) {
                const size_t save = i;
                const std::string id = readIdentifier();
                if (at(i) != '"' || !(isEncodingPrefix(id) || isRawPrefix(id))) {
                    i = save;
                    break;
                }
                raw = isRawPrefix(id);
            }
            if (at(i) != '"')
                break;
            // Parts are joined as the language joins adjacent literals. If one cannot be read, the
            // whole key is given up, since half a key would never match a table row.
            const auto part = readLiteralBody(raw, true);
            if (!part)
                return std::nullopt;
            key += *part;
            any = true;
            skipSuffix();
        }
        if (!any)
            return std::nullopt;
        for (int w = 0; w < wrappers; ++w) {
            skipSpaceAndComments();
            if (at(i) != ')')
                return std::nullopt;
            ++i;
        }
        skipSpaceAndComments();
        // The comma is accepted because LF takes its arguments after the key.
        if (at(i) != ')' && at(i) != ',')
            return std::nullopt; // a key built at run time, such as "…" + text
        return key;
    }
};

} // namespace

// Uses a fresh scanner for each call, so positions and keys do not carry over. Messages are
// appended to errors, which is not cleared first.
QList<FoundKey> scanL10nKeys(const QByteArray &source, QStringList *errors)
{
    return Scanner(source, errors).run();
}

} // namespace vistrel::test
