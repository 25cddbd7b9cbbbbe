/*
 * Drives the VistrelFeedback sender against small HTTP servers inside the test process and checks
 * what it accepts, what it puts on the wire and what it reports back. A test stores server
 * addresses in the shared PrefStore and calls send, or hands endpoints and time-outs straight to
 * post. Each of these calls gets a completion that writes into a shared Result, and the test turns
 * the event loop through waitUntil until that Result has been called. Checks made on a report
 * before sending are expected to answer inside the call, so those cases are read without waiting.
 * The fixture removes the stored addresses after each test, because the store outlives the test.
 */
#include "feedback/VistrelFeedback.h"

#include "core/Prefs.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vistrel;
using vistrel::test::TestHttpServer;
using vistrel::test::waitUntil;
using Kind = VistrelFeedback::Failure::Kind;
using Lang = VistrelFeedback::Lang;
using namespace std::chrono_literals;

namespace {

// What a send reported, and how often.
struct Result {
    // Counted rather than kept as a flag, so that a completion that runs twice shows up as 2 in
    // the checks for exactly one call.
    int calls = 0;
    VistrelFeedback::Outcome outcome;
};

// The completion holds its own reference to the Result. If a test stops waiting and returns early,
// a late answer still writes into living memory instead of a vanished stack variable.
VistrelFeedback::Completion recordInto(const std::shared_ptr<Result> &result)
{
    return [result](const VistrelFeedback::Outcome &outcome) {
        ++result->calls;
        result->outcome = outcome;
    };
}

// Both keys are written on each call, so leaving out the second address also clears a fallback set
// earlier. EndpointsComeFromTheSettings relies on this: after two.example.com was stored as the
// fallback, setBases with one unusable address must leave nothing usable behind.
void setBases(const QString &first, const QString &second = QString())
{
    PrefStore::shared().setValue(QString::fromLatin1(VistrelFeedback::baseURLKey), first);
    PrefStore::shared().setValue(QString::fromLatin1(VistrelFeedback::fallbackBaseURLKey), second);
}

class FeedbackClient : public ::testing::Test {
protected:
    // The store is shared by the whole process, so addresses left here would reach the next test.
    // EndpointsComeFromTheSettings begins by expecting no endpoint at all, which holds only when
    // both keys are gone.
    void TearDown() override
    {
        PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::baseURLKey));
        PrefStore::shared().remove(QString::fromLatin1(VistrelFeedback::fallbackBaseURLKey));
    }

    // Sends a report (text "两个字以上") to the two servers and waits for its outcome.
    std::shared_ptr<Result> sendTo(TestHttpServer &first, TestHttpServer &second)
    {
        // The addresses have to be stored before send, which takes no endpoint argument and finds
        // its servers through the settings.
        setBases(first.base(), second.base());
        auto result = std::make_shared<Result>();
        VistrelFeedback::send(QStringLiteral("Vistrel"), QStringLiteral("1.4.0"),
                              QStringLiteral("两个字以上"), QString(), std::nullopt, Lang::zh,
                              recordInto(result));
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns something. After a time-out the caller gets a Result with calls still 0.
        EXPECT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
        return result;
    }
};

// A body that is not a JSON object comes back as an empty object, so a malformed request fails the
// comparison in the caller instead of needing a check here.
QJsonObject bodyOf(const TestHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST(FeedbackClientRules, ResolvesTheFormLanguage)
{
    struct Case {
        std::optional<QString> code;
        QStringList preferred;
        Lang expected;
    };
    // A given code decides alone: "fr" yields English although Japanese is among the preferred
    // languages. Without a code the first preferred language decides, so German followed by
    // Chinese yields English, not Chinese. Case and region are ignored, as "ZH" and "zh-Hant"
    // show.
    const Case cases[] = {
        {QStringLiteral("zh-Hant"), {}, Lang::zh},
        {QStringLiteral("ZH"), {}, Lang::zh},
        {QStringLiteral("ja-JP"), {}, Lang::ja},
        {QStringLiteral("fr"), {QStringLiteral("ja")}, Lang::en},
        {std::nullopt, {}, Lang::en},
        {std::nullopt, {QStringLiteral("ja-JP"), QStringLiteral("zh-CN")}, Lang::ja},
        {std::nullopt, {QStringLiteral("de-DE"), QStringLiteral("zh-CN")}, Lang::en},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VistrelFeedback::resolveLang(c.code, c.preferred), c.expected)
            << c.code.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(FeedbackClientRules, AcceptsJpegDataURLsUpToTheByteLimit)
{
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    struct Case {
        QString text;
        bool accepted;
    };
    // The limit applies to the decoded bytes, four characters giving three: 1200000 / 4 * 3 =
    // 900000. With padding, 1200004 characters make 900003 bytes less one for each "=", hence
    // 900001 and 900002. These two have the same text length, so they check that padding is taken
    // into account on the refused side.
    const Case cases[] = {
        {prefix + QString(1200000, QLatin1Char('A')), true},                         // 900000 bytes
        {prefix + QString(1200002, QLatin1Char('A')) + QStringLiteral("=="), false}, // 900001
        {prefix + QString(1200003, QLatin1Char('A')) + QStringLiteral("="), false},  // 900002
        {prefix + QStringLiteral("/9j/"), true},
        {QStringLiteral("data:image/png;base64,AAAA"), false},
        {QStringLiteral("/9j/4AAQ"), false},
        {QString(), false},
    };
    // The failure text is cut to 40 characters, since some cases are over a million characters
    // long.
    for (const Case &c : cases)
        EXPECT_EQ(VistrelFeedback::isAcceptableImage(c.text), c.accepted)
            << c.text.left(40).toStdString();
}

// The report never travels in clear: https, or plain http to this machine only.
TEST(FeedbackClientRules, UsesOnlySecureOrLocalEndpoints)
{
    struct Case {
        const char *url;
        bool usable;
    };
    const Case cases[] = {
        {"https://feedback.example.com/api/app-feedback", true},
        {"HTTPS://feedback.example.com", true},
        {"http://127.0.0.1:8080/api/app-feedback", true},
        {"http://127.3.4.5/api/app-feedback", true},
        {"http://localhost:9000/api/app-feedback", true},
        {"http://[::1]:9000/api/app-feedback", true},
        {"http://feedback.example.com/api/app-feedback", false},
        {"http://192.168.1.2/api/app-feedback", false},
        {"ftp://feedback.example.com/api/app-feedback", false},
        {"https:///api/app-feedback", false},
        {"feedback.example.com/api/app-feedback", false},
        {"", false},
    };
    // StrictMode keeps QUrl from repairing a malformed address, so the rule is tested on the text
    // as written.
    for (const Case &c : cases)
        EXPECT_EQ(
            VistrelFeedback::isUsableEndpoint(QUrl(QString::fromLatin1(c.url), QUrl::StrictMode)),
            c.usable)
            << c.url;
}

TEST_F(FeedbackClient, EndpointsComeFromTheSettings)
{
    EXPECT_TRUE(VistrelFeedback::endpoints().isEmpty());
    EXPECT_FALSE(VistrelFeedback::isConfigured());

    // The blanks, the line break and the closing slash around the first address must all go before
    // the path is added; otherwise the endpoint would hold a blank or a double slash. The second
    // address has none of them and must come out in the same form.
    setBases(QStringLiteral(" https://one.example.com/ \n"),
             QStringLiteral("https://two.example.com"));
    EXPECT_EQ(VistrelFeedback::endpoints(),
              QStringList({QStringLiteral("https://one.example.com/api/app-feedback"),
                           QStringLiteral("https://two.example.com/api/app-feedback")}));
    EXPECT_TRUE(VistrelFeedback::isConfigured());

    // A fallback alone is used; an address that may not be used does not count.
    setBases(QString(), QStringLiteral("https://two.example.com"));
    EXPECT_EQ(VistrelFeedback::endpoints(),
              QStringList{QStringLiteral("https://two.example.com/api/app-feedback")});
    // This also empties the fallback through the default argument, so the refused plain http
    // address is the sole candidate and the service counts as not configured.
    setBases(QStringLiteral("http://feedback.example.com"));
    EXPECT_FALSE(VistrelFeedback::isConfigured());
}

// Without a usable endpoint nothing is sent anywhere, and the user is told why.
TEST_F(FeedbackClient, UnconfiguredServiceSendsNothing)
{
    // An empty address and one that may not be used must end the same way, with notConfigured.
    for (const QString &base : {QString(), QStringLiteral("http://feedback.example.com")}) {
        setBases(base);
        auto result = std::make_shared<Result>();
        VistrelFeedback::send(QStringLiteral("Vistrel"), QString(), QStringLiteral("能用吗"),
                              QString(), std::nullopt, Lang::en, recordInto(result));
        // No event loop runs between send and this line, so a count of 1 proves that the
        // completion ran inside send. The checks below read the failure and need that to have
        // happened.
        ASSERT_EQ(result->calls, 1);
        ASSERT_FALSE(result->outcome.ok());
        EXPECT_EQ(result->outcome.failure->kind, Kind::notConfigured);
        EXPECT_FALSE(VistrelFeedback::message(*result->outcome.failure, Lang::en).isEmpty());
    }
}

// Checks fail at once, inside send, and no request leaves.
TEST_F(FeedbackClient, RejectsBadReportsBeforeSending)
{
    TestHttpServer server;
    // Port 0 would mean that the server did not get to listen, and the cases that are meant to be
    // sent could not be told from refused ones.
    ASSERT_TRUE(server.port() != 0);
    setBases(server.base());

    // The emoji with its skin tone is one visible character but two code points and four UTF-16
    // units. The text is therefore 1999 + 1 = 2000 characters to the user while QString::size()
    // gives 2003, so a limit on size() would wrongly refuse it.
    const QString thumbs2000 = QString(1999, QLatin1Char('x')) + QStringLiteral("👍🏽");
    struct Case {
        QString text;
        std::optional<QString> image;
        std::optional<Kind> failure; // nothing: sent
    };
    // Length is judged after trimming. "  a \n" leaves one character, and the thumb between two
    // ideographic spaces also counts as one, despite its four units. The 2000 characters with line
    // breaks around them still pass, whereas one more visible character makes them too long.
    const Case cases[] = {
        {QStringLiteral("  a \n"), std::nullopt, Kind::tooShort},
        {QStringLiteral("\u3000👍🏽\u3000"), std::nullopt, Kind::tooShort},
        {QStringLiteral(" ab "), std::nullopt, std::nullopt},
        {thumbs2000, std::nullopt, std::nullopt},
        {QStringLiteral("\n") + thumbs2000 + QStringLiteral(" \n"), std::nullopt, std::nullopt},
        {thumbs2000 + QStringLiteral("y"), std::nullopt, Kind::tooLong},
        {QStringLiteral("有图"), QStringLiteral("data:image/png;base64,AAAA"), Kind::imageTooBig},
    };
    // The server is shared by the cases, so this is the running total expected of it. A refused
    // case leaves it unchanged, which is how a request that slipped out would be noticed.
    int expectedRequests = 0;
    for (const Case &c : cases) {
        // A reply is queued only for a case that will be sent. One queued for a refused case would
        // stay in the queue and put later replies out of step.
        if (!c.failure)
            server.enqueue(TestHttpServer::json(R"({"ok":true})", 200));
        auto result = std::make_shared<Result>();
        VistrelFeedback::send(QStringLiteral("Vistrel"), QString(), c.text, QString(), c.image,
                              Lang::zh, recordInto(result));
        if (c.failure) {
            // Read straight after send, without waiting: a refusal has to be reported before send
            // returns.
            ASSERT_EQ(result->calls, 1) << c.text.left(20).toStdString();
            ASSERT_FALSE(result->outcome.ok());
            EXPECT_EQ(result->outcome.failure->kind, *c.failure) << c.text.left(20).toStdString();
        } else {
            ++expectedRequests;
            ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }));
            EXPECT_TRUE(result->outcome.ok()) << c.text.left(20).toStdString();
        }
        EXPECT_EQ(result->calls, 1);
        EXPECT_EQ(server.requests().size(), expectedRequests) << c.text.left(20).toStdString();
    }
}

TEST_F(FeedbackClient, PostsTheReportAsJson)
{
    TestHttpServer server;
    server.enqueue(TestHttpServer::json(R"({"ok":true,"id":"r-1"})", 200));
    setBases(server.base());

    // Passed below with a blank in front, 151 characters in all. The blank is trimmed first and
    // the rest cut to 100, so 100 letters are expected; cutting before trimming would leave 99.
    const QString contact = QString(150, QLatin1Char('c'));
    const QString image = QStringLiteral("data:image/jpeg;base64,/9j/AA==");
    auto result = std::make_shared<Result>();
    VistrelFeedback::send(QStringLiteral("Vistrel"), QStringLiteral("1.4.0"),
                          QStringLiteral("\n 截图后崩溃了 \n"), QStringLiteral(" ") + contact,
                          image, Lang::ja, recordInto(result));
    ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }));
    ASSERT_TRUE(result->outcome.ok());
    EXPECT_EQ(result->outcome.id, QStringLiteral("r-1"));

    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Request &request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/app-feedback");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("accept-language"), "ja-JP,ja;q=0.9");
    const QJsonObject body = bodyOf(request);
    // The whole object is compared, so an entry too many fails as well as a missing one. Text and
    // contact are expected trimmed, the system description cut to 100 characters, and "website"
    // present but empty.
    const QJsonObject expected{
        {QStringLiteral("app"), QStringLiteral("Vistrel")},
        {QStringLiteral("version"), QStringLiteral("1.4.0")},
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("os"), VistrelFeedback::osDescription().left(100)},
        {QStringLiteral("lang"), QStringLiteral("ja")},
        {QStringLiteral("text"), QStringLiteral("截图后崩溃了")},
        {QStringLiteral("contact"), QString(100, QLatin1Char('c'))},
        {QStringLiteral("website"), QString()},
        {QStringLiteral("image"), image},
    };
    EXPECT_EQ(body, expected) << request.body.toStdString();
    EXPECT_FALSE(VistrelFeedback::osDescription().isEmpty());

    // Without a picture the entry is absent, not empty.
    const QJsonObject plain =
        QJsonDocument::fromJson(VistrelFeedback::requestBody(QStringLiteral("Vistrel"), QString(),
                                                             QStringLiteral("ab"), QString(),
                                                             std::nullopt, Lang::en))
            .object();
    // requestBody is called directly here, so the shape of a body without a picture is checked
    // without another round trip.
    EXPECT_FALSE(plain.contains(QStringLiteral("image")));
    EXPECT_EQ(plain.value(QStringLiteral("lang")), QStringLiteral("en"));
}

// Which replies go on to the second endpoint, and what the send then reports.
TEST_F(FeedbackClient, FallsBackOnceByTheReplyStatus)
{
    using Reply = TestHttpServer::Reply;
    // In the id column an empty pair of braces means that no success is expected, while "" means
    // success with an empty id. The two must not be swapped when a case is added, since the checks
    // branch on whether the optional holds a value.
    struct Case {
        const char *name;
        Reply first;
        std::optional<Reply> second; // nothing: the second endpoint must not be asked
        std::optional<QString> id;   // success with this id
        QString serverMessage;       // else a server failure with this message
    };
    // 404 and 400 end the send at the first server. 503, 413 and a 200 whose body is not a clear
    // success move on to the second, whose result is then the one reported: "second", not "first".
    // Success needs the Boolean true, so "ok":"true" with id 1 is passed over and 12.5 from the
    // second server is reported. Numeric ids arrive as text, and an error that is not text gives
    // an empty message.
    const Case cases[] = {
        {"404 ends the send", {404, R"({"error":"not here"})"}, std::nullopt, {}, "not here"},
        {"400 without JSON", {400, "<html>bad</html>"}, std::nullopt, {}, ""},
        {"503 then ok with id 17", {503, "{}"}, Reply{200, R"({"ok":true,"id":17})"}, "17", ""},
        {"ok false twice",
         {200, R"({"ok":false,"error":"first"})"},
         Reply{200, R"({"ok":false,"error":"second"})"},
         {},
         "second"},
        {"200 not JSON, then ok without id", {200, "thanks"}, Reply{200, R"({"ok":true})"}, "", ""},
        {"413, then 500 without a text error",
         {413, R"({"error":"too big"})"},
         Reply{500, R"({"error":["not text"]})"},
         {},
         ""},
        {"ok is not the Boolean true",
         {200, R"({"ok":"true","id":1})"},
         Reply{200, R"({"ok":true,"id":12.5})"},
         "12.5",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New servers for each case keep the request counts below at 0 or 1, with no replies left
        // over from the case before.
        TestHttpServer first;
        TestHttpServer second;
        first.enqueue(c.first);
        if (c.second)
            second.enqueue(*c.second);
        const auto result = sendTo(first, second);
        EXPECT_EQ(result->calls, 1);
        EXPECT_EQ(first.requests().size(), 1);
        // For a case without a second reply this is the main check: the second server must not
        // have been contacted at all.
        EXPECT_EQ(second.requests().size(), c.second ? 1 : 0);
        if (c.id) {
            ASSERT_TRUE(result->outcome.ok());
            EXPECT_EQ(result->outcome.id, *c.id);
        } else {
            ASSERT_FALSE(result->outcome.ok());
            EXPECT_EQ(*result->outcome.failure, VistrelFeedback::Failure::server(c.serverMessage));
        }
        // The count above is checked with EXPECT, which lets the test go on, so the list is tested
        // again before its first entry is read.
        if (c.second && !second.requests().isEmpty()) {
            // The fallback has to receive the same bytes, not a body built anew.
            EXPECT_EQ(second.requests()[0].body, first.requests()[0].body);
        }
    }
}

TEST_F(FeedbackClient, ReportsTimeOutsAndTransportErrors)
{
    // An address where nothing listens: the port is held by a socket that is bound but does
    // not listen, so the connection is refused and no other program can take the port
    // meanwhile (tests run side by side).
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    // An ASSERT further down leaves the function at once; the guard closes the socket on that path
    // too. Until then the socket has to stay open, because it is what keeps the port taken.
    const auto closeHeld = qScopeGuard([held] { ::close(held); });
    // The zeroed structure leaves the port at 0, which asks the system to choose a free one.
    // getsockname then reads back the port that bind was given.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/api/app-feedback").arg(ntohs(address.sin_port));
    // Three held replies, one for each time the silent address occurs in the cases below. The
    // count after the loop confirms that each occurrence was asked exactly once, without a retry.
    TestHttpServer silent;
    for (int i = 0; i < 3; ++i)
        silent.enqueue({.hold = true});
    const QString silentEndpoint = silent.base() + QStringLiteral("/api/app-feedback");

    struct Case {
        const char *name;
        QStringList endpoints;
        Kind expected;
    };
    // With two endpoints the last attempt decides the reported kind. The same pair in both orders
    // shows this: ending at the refused port gives network, ending at the silent server gives
    // timeout.
    const Case cases[] = {
        {"a silent service times out", {silentEndpoint}, Kind::timeout},
        {"time-out, then refused", {silentEndpoint, refused}, Kind::network},
        {"refused, then time-out", {refused, silentEndpoint}, Kind::timeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = std::make_shared<Result>();
        // The 300 ms time-out is passed in to keep the test short. The constant of 15 s is checked
        // by itself after the loop.
        VistrelFeedback::post(c.endpoints, QByteArrayLiteral("{}"), Lang::en, 300ms,
                              recordInto(result));
        ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
        ASSERT_FALSE(result->outcome.ok());
        EXPECT_EQ(result->outcome.failure->kind, c.expected);
        EXPECT_EQ(result->calls, 1);
    }
    EXPECT_EQ(silent.requests().size(), 3);
    EXPECT_EQ(VistrelFeedback::requestTimeout, 15s);
}

// The form shows the service's own words; without any, a generic line in the form's
// language.
TEST(FeedbackClientRules, FailureMessages)
{
    using Failure = VistrelFeedback::Failure;
    // The markup comes back untouched, neither escaped nor removed, so whoever displays the
    // message has to show it as plain text. The form test for a failed send checks that side.
    EXPECT_EQ(VistrelFeedback::message(Failure::server(QStringLiteral("<b>维护中</b>")), Lang::en),
              QStringLiteral("<b>维护中</b>"));
    EXPECT_EQ(VistrelFeedback::message(Failure::server({}), Lang::en),
              QStringLiteral("Failed to submit. Please try again later."));
    EXPECT_EQ(VistrelFeedback::message({Kind::timeout, {}}, Lang::zh),
              QStringLiteral("请求超时，请稍后重试"));
    EXPECT_EQ(VistrelFeedback::message({Kind::tooShort, {}}, Lang::ja),
              QStringLiteral("2文字以上で入力してください"));
}

// A redirect is followed only within the service and only with the report (307, 308);
// any other ends the attempt as a network failure, never as a success.
TEST_F(FeedbackClient, RedirectsStayWithTheServiceAndKeepTheReport)
{
    using Reply = TestHttpServer::Reply;
    // This server answers everything with a success. If a redirect to it were followed, the send
    // would end well with the id "elsewhere", so the mistake could not pass for an ordinary
    // failure.
    TestHttpServer elsewhere([](const TestHttpServer::Request &) {
        return TestHttpServer::json(R"({"ok":true,"id":"elsewhere"})");
    });
    TestHttpServer service;
    auto redirect = [](int status, const QString &to) {
        return Reply{status, {}, {{"Location", to.toUtf8()}}};
    };
    struct Case {
        const char *name;
        Reply reply;
        bool ok;
    };
    // 302 and 303 lead a client to repeat the request as a GET without its body, so they must fail
    // even within the service. 307 and 308 keep method and body. A different port on the same
    // machine counts as another service, and a 307 back to the same address must end without a
    // second request.
    const Case cases[] = {
        {"307 to another host", redirect(307, elsewhere.base() + "/api/app-feedback"), false},
        {"308 to another port", redirect(308, elsewhere.base() + "/moved"), false},
        {"302 within the service drops the report", redirect(302, "/moved"), false},
        {"303 within the service drops the report", redirect(303, service.base() + "/moved"),
         false},
        {"307 within the service", redirect(307, "/moved"), true},
        {"308 within the service", redirect(308, service.base() + "/moved"), true},
        {"307 back to where it came from", redirect(307, "/api/app-feedback"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves all the cases, so each of them counts from the number of requests
        // already there.
        const qsizetype before = service.requests().size();
        // The handler refers to the loop's current case and is replaced at the start of the next
        // round, so it must not be used after its own round has ended.
        service.setHandler([&](const TestHttpServer::Request &request) {
            if (request.path == "/moved" && request.method == "POST")
                return TestHttpServer::json(R"({"ok":true,"id":"moved"})");
            // Reached when /moved is asked with something other than POST. It answers with success
            // on purpose, so that a redirect followed without the report turns the expected
            // failure into a visible wrong result.
            if (request.path == "/moved")
                return TestHttpServer::json(R"({"ok":true,"id":"without the report"})");
            return c.reply;
        });
        auto result = std::make_shared<Result>();
        VistrelFeedback::post({service.base() + "/api/app-feedback"}, R"({"text":"报告"})",
                              Lang::en, 5s, recordInto(result));
        ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
        EXPECT_EQ(result->outcome.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result->outcome.id, "moved");
            // A followed redirect costs two requests, the original and the repeat at /moved; a
            // refused one stays at a single request.
            ASSERT_EQ(service.requests().size(), before + 2);
            EXPECT_EQ(service.requests().last().body, R"({"text":"报告"})");
        } else {
            EXPECT_EQ(result->outcome.failure->kind, Kind::network);
            EXPECT_EQ(service.requests().size(), before + 1);
        }
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the report never leaves the service";
}

// A reply without end stops at the cap; one that trickles stops at the overall deadline.
TEST_F(FeedbackClient, EndlessAndTricklingRepliesEnd)
{
    TestHttpServer endless([](const TestHttpServer::Request &) {
        return TestHttpServer::Reply{.status = 200, .body = R"({"ok":)", .endless = true};
    });
    auto result = std::make_shared<Result>();
    VistrelFeedback::post({endless.base() + "/api/app-feedback"}, "{}", Lang::en, 5s,
                          recordInto(result));
    ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
    ASSERT_FALSE(result->outcome.ok());
    // Giving up at the cap counts as a failure of the service, not of the network, since the
    // connection itself worked.
    EXPECT_EQ(result->outcome.failure->kind, Kind::server);
    // The 8 << 20 adds 8 MiB of slack for data the server had already written ahead of the client
    // when the client stopped reading.
    EXPECT_LT(endless.streamedBytes(), VistrelFeedback::maxReplyBytes + (8 << 20));

    // One byte every 50 ms: never silent for the 300 ms time-out, over the 1 s deadline.
    TestHttpServer trickle([](const TestHttpServer::Request &) {
        return TestHttpServer::Reply{.status = 200, .body = R"({"ok":true})", .trickleMs = 50};
    });
    // A new Result starts again from 0 calls, so the wait below cannot be satisfied by the first
    // send.
    result = std::make_shared<Result>();
    QElapsedTimer clock;
    clock.start();
    VistrelFeedback::post({trickle.base() + "/api/app-feedback"}, "{}", Lang::en, 300ms,
                          recordInto(result), 1s);
    ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
    ASSERT_FALSE(result->outcome.ok());
    EXPECT_EQ(result->outcome.failure->kind, Kind::timeout);
    // Five seconds leave a slow machine room beyond the 1 s deadline and are still well under the
    // 20 s that the wait would allow.
    EXPECT_LT(clock.elapsed(), 5000);
}

// The service's own text is shown on one line of at most maxMessageLength characters.
TEST_F(FeedbackClient, LongServiceMessagesAreCut)
{
    // Declared before the server because the handler reads it by reference; locals are destroyed
    // in reverse order, so the text outlives the handler.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("维护中 line %1\n").arg(i);
    TestHttpServer service([&](const TestHttpServer::Request &) {
        return TestHttpServer::json(
            QJsonDocument(QJsonObject{{"ok", false}, {"error", text}}).toJson(), 400);
    });
    auto result = std::make_shared<Result>();
    VistrelFeedback::post({service.base() + "/api/app-feedback"}, "{}", Lang::en, 5s,
                          recordInto(result));
    ASSERT_TRUE(waitUntil([&] { return result->calls > 0; }, 20000));
    ASSERT_FALSE(result->outcome.ok());
    const QString shown = VistrelFeedback::message(*result->outcome.failure, Lang::en);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("维护中 line 0 维护中 line 1")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // The extra 1 is for the ellipsis that marks the cut.
    EXPECT_LE(shown.size(), VistrelFeedback::maxMessageLength + 1);
    EXPECT_FALSE(shown.contains(u'\n'));
}
