#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QImageReader;

namespace vistrel {

// The client of the feedback service: the report's limits, the form's language, checks,
// the picture conversion and the JSON POST to the first endpoint, falling back once to the
// second. Stateless; every member is static.
//
// The service is configuration, never built in: prefs.json holds the base addresses of the
// two endpoints under "feedbackBaseURL" and "feedbackFallbackBaseURL" (both empty unless
// the user sets them). A base must be https (plain http only to this machine, for local
// test services); the path "/api/app-feedback" is appended to it.
class VistrelFeedback {
public:
    static constexpr int maxTextLength = 2000;
    static constexpr int minTextLength = 2;
    static constexpr int maxContactLength = 100;
    static constexpr int maxOSLength = 100;
    static constexpr int maxImageSide = 1600;
    static constexpr qsizetype maxImageBytes = 900000;
    static constexpr std::chrono::milliseconds requestTimeout{15000};
    // The longest one attempt may take in all, however steadily data trickles in.
    static constexpr std::chrono::milliseconds requestDeadline{30000};
    // The largest reply taken in (a reply is a short JSON object).
    static constexpr qint64 maxReplyBytes = qint64(1) << 20;
    // The most characters of the service's own message that the form shows.
    static constexpr int maxMessageLength = 300;
    static constexpr const char *contactDefaultsKey = "vistrel.feedback.contact";
    static constexpr const char *baseURLKey = "feedbackBaseURL";
    static constexpr const char *fallbackBaseURLKey = "feedbackFallbackBaseURL";
    static constexpr const char *endpointPath = "/api/app-feedback";

    enum class Lang { zh, en, ja };

    struct Failure {
        enum class Kind {
            server,       // the service refused the report; message may be empty
            network,      // no answer, or an endpoint address that cannot be used
            timeout,      // no data for requestTimeout, or longer than requestDeadline
            tooShort,     // fewer than minTextLength characters after trimming
            tooLong,      // more than maxTextLength characters after trimming
            contactLong,  // more than maxContactLength characters
            imageTooBig,  // not an acceptable JPEG data URL
            imageFail,    // the picture cannot be read or converted
            notConfigured // no usable endpoint is configured: nothing is sent
        };
        Kind kind = Kind::network;
        QString message; // the service's own text, for server only

        static Failure server(const QString &message) { return {Kind::server, message}; }
        bool operator==(const Failure &) const = default;
    };

    // Success carries the report's identifier as text (empty when the service gave none).
    struct Outcome {
        QString id;
        std::optional<Failure> failure;
        bool ok() const { return !failure; }
    };
    using Completion = std::function<void(const Outcome &)>;

    // Shows the feedback form (one at a time) for the application identifier and version in
    // the language of `lang` (see resolveLang). The language is resolved at once; the form
    // opens on the main thread, so this may be called from any thread.
    static void open(const QString &app, const QString &version,
                     const std::optional<QString> &lang);

    // A code beginning with "zh" gives zh, "ja" ja, anything else en (case ignored). Without
    // a code the first of the preferred languages is used (the desktop's when not given),
    // en when there is none.
    static Lang resolveLang(const std::optional<QString> &code);
    static Lang resolveLang(const std::optional<QString> &code, const QStringList &preferred);
    static QString rawValue(Lang lang); // "zh", "en", "ja"
    static QString acceptLanguage(Lang lang);

    // The distribution's name and version, as the report's "os".
    static QString osDescription();

    // What the form shows for a failure, in the report's language.
    static QString message(const Failure &failure, Lang lang);

    // The endpoint addresses from the configuration, in the order they are tried; an unset
    // base is left out. isConfigured() holds when at least one of them can be used.
    static QStringList endpoints();
    static bool isConfigured();
    static bool isUsableEndpoint(const QUrl &url);

    // Checks the report and posts it (see the class comment). Returns at once. The
    // completion runs exactly once: at once on a failed check, else on this thread's event
    // loop when the last request has ended. Call it from a thread with an event loop.
    static void send(const QString &app, const QString &version, const QString &text,
                     const QString &contact, const std::optional<QString> &image, Lang lang,
                     Completion completion);

    // The JSON body of a report whose text has passed the checks.
    static QByteArray requestBody(const QString &app, const QString &version, const QString &text,
                                  const QString &contact, const std::optional<QString> &image,
                                  Lang lang);

    // Posts the body to the endpoints in order: an attempt that fails with a transport
    // error, a 2xx reply without "ok": true, 413 or 5xx goes on to the next endpoint; any
    // other status ends the send. An endpoint that cannot be used ends it with the previous
    // attempt's failure (network for the first). `timeout` is the longest wait for data,
    // `deadline` the longest an attempt may take. A redirect is followed only to the same
    // scheme, host and port with the report (307, 308); any other fails the attempt as a
    // network error. A reply longer than maxReplyBytes fails it as a server error.
    static void post(const QStringList &endpoints, const QByteArray &body, Lang lang,
                     std::chrono::milliseconds timeout, Completion completion,
                     std::chrono::milliseconds deadline = requestDeadline);

    // What an HTTP reply of the service says: success with its "id" for a 2xx status with
    // "ok": true, else a server failure with the service's "error" text (cut, see
    // maxMessageLength), and whether the next endpoint is to be tried (2xx, 413, 5xx).
    struct ReplyReading {
        Outcome outcome;
        bool tryNext = false;
    };
    static ReplyReading readReply(int status, const QByteArray &body);

    // Whether the text is a JPEG data URL whose decoded size is at most maxImageBytes.
    static bool isAcceptableImage(const QString &text);

    // A picture as a JPEG data URL of at most maxImageBytes bytes and maxImageSide pixels on
    // its longer side, transparent parts made white; nothing when it cannot be read or
    // brought under the limit. CPU-heavy: call it off the main thread.
    static std::optional<QString> prepareImage(const QUrl &fileURL);
    static std::optional<QString> prepareImage(const QByteArray &data);
    static std::optional<QString> jpegDataURL(QImageReader &reader);
};

} // namespace vistrel
