/*
 * Drives the AI image client against local fake HTTP servers and checks both the requests it sends
 * and the result or error text it reports. A test installs a handler, runs edit() through
 * test::await() and then reads the outcome together with the server's list of received requests.
 * That list grows for the life of a server, so tests that make several calls note its size first
 * and look only at what came after. The fake key and the result image are shared by the tests, so
 * sent headers and returned bytes can be compared exactly.
 */
#include "AITestSupport.h"
#include "support/TestHttpServer.h"

#include "ai/AIClient.h"
#include "ai/AINetwork.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::AIClient;
using test::TestHttpServer;

namespace {

// config() puts this value into the configurations, so the tests can look for it in headers and
// check that error texts mask it.
const QByteArray key = "sk-test-0123456789";

// The image every fake service answers with.
const QByteArray &resultPng()
{
    // Built once, so the bytes served and the bytes expected are the same object.
    static const QByteArray png = test::makePng(64, 32);
    return png;
}

QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Answers like each of the four services, by path: Gemini with inline data, DashScope with
// an image address, Ark with Base64, the OpenAI-compatible service with an address; GET
// "/result.png" serves the image.
TestHttpServer::Reply serviceReply(const TestHttpServer &server,
                                   const TestHttpServer::Request &request)
{
    const QString b64 = QString::fromLatin1(resultPng().toBase64());
    const QString address = server.base() + QStringLiteral("/result.png");
    // The method is tested as well, so a POST to the image path does not get the image.
    if (request.method == "GET" && request.path == "/result.png")
        return {200, resultPng(), {{"Content-Type", "image/png"}}};
    // Paths are matched by their ending because the tests put different bases in front, such as
    // "/relay" or "/api/v3". A wrongly built path falls through to the 404 at the end and shows up
    // as a service error.
    if (request.path.endsWith(":generateContent"))
        return TestHttpServer::json(toJson(QJsonObject{
            {"candidates",
             QJsonArray{QJsonObject{
                 {"content",
                  QJsonObject{
                      {"parts",
                       QJsonArray{QJsonObject{{"text", "Here it is"}},
                                  QJsonObject{{"inlineData", QJsonObject{{"mimeType", "image/png"},
                                                                         {"data", b64}}}}}}}}}}}}));
    if (request.path.endsWith("/multimodal-generation/generation"))
        return TestHttpServer::json(toJson(QJsonObject{
            {"output",
             QJsonObject{
                 {"choices",
                  QJsonArray{QJsonObject{
                      {"message", QJsonObject{{"content", QJsonArray{QJsonObject{
                                                              {"image", address}}}}}}}}}}}}));
    // The image is inline here, so this service needs one request; the "/images/edits" reply below
    // holds an address and causes a second one.
    if (request.path.endsWith("/images/generations"))
        return TestHttpServer::json(
            toJson(QJsonObject{{"data", QJsonArray{QJsonObject{{"b64_json", b64}}}}}));
    if (request.path.endsWith("/images/edits"))
        return TestHttpServer::json(
            toJson(QJsonObject{{"data", QJsonArray{QJsonObject{{"url", address}}}}}));
    return {404, "no such path"};
}

// The model name is fixed because the tests look for it again: in Gemini's path, in the JSON
// bodies and in the multipart field.
Configuration config(AIProvider provider, const QString &base)
{
    return {provider, QString::fromLatin1(key), base, QStringLiteral("model-x")};
}

QByteArray decodeDataURL(const QString &url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    // EXPECT records a wrong prefix but goes on, since ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(url.startsWith(prefix));
    return QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
}

// The image part of a multipart body, after checking the layout around it.
QByteArray multipartImage(const TestHttpServer::Request &request)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(type.startsWith(prefix)) << type.toStdString();
    // The boundary is chosen by the client, so it is read from the header and then required in the
    // body.
    const QByteArray boundary = type.mid(prefix.size());
    EXPECT_TRUE(request.body.startsWith("--" + boundary + "\r\n"));
    // The line break in front of the closing boundary belongs to the delimiter, not to the image,
    // so it is counted here and cut off with it.
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(request.body.endsWith(closing));
    EXPECT_TRUE(request.body.contains("name=\"model\"\r\n\r\nmodel-x\r\n"));
    EXPECT_TRUE(request.body.contains("name=\"n\"\r\n\r\n1\r\n"));
    const QByteArray head = "filename=\"screenshot.png\"\r\nContent-Type: image/png\r\n\r\n";
    // The image begins right after the blank line that ends its part headers. The field is
    // expected to be the last one, which is why the closing boundary marks its end.
    const qsizetype start = request.body.indexOf(head) + head.size();
    // With a body of 1000 bytes, a closing delimiter of 40 and a start at 400, the image is the
    // 560 bytes from 400 on.
    return request.body.mid(start, request.body.size() - closing.size() - start);
}

} // namespace

// Each service gets its address, headers and body, with the upload shrunk to its limit,
// and the image comes back from wherever the reply puts it.
TEST(AIClient, RequestShapeOfEachService)
{
    TestHttpServer server;
    server.setHandler(
        [&server](const TestHttpServer::Request &r) { return serviceReply(server, r); });

    struct Case {
        AIProvider provider;
        const char *basePath; // appended to the server's address
        int width, height;
        const char *path;
        QSize uploaded;
        const char *sizeText; // Gemini's aspect or Ark's output size
    };
    // The bases differ in trailing slashes and in whether they hold a version: "///" must not
    // leave doubled slashes, "/v1" must not get a second "/v1", and "/relay/" must get one. Of the
    // sizes, only OpenAI's wide image is shrunk: 3000 to 2048 makes the height 1000 * 2048 / 3000
    // = 682.67, cut to 682. Ark's two output sizes have sides divisible by 8 and stay just below
    // 2048 * 2048 = 4194304 pixels: 2728 * 1536 = 4190208 and 3544 * 1176 = 4167744.
    const Case cases[] = {
        {AIProvider::gemini,
         "///",
         1920,
         1080,
         "/v1beta/models/model-x:generateContent",
         {1920, 1080},
         "16:9"},
        {AIProvider::gemini,
         "",
         3000,
         1000,
         "/v1beta/models/model-x:generateContent",
         {3000, 1000},
         "21:9"},
        {AIProvider::qwen,
         "/api/v1",
         1920,
         1080,
         "/api/v1/services/aigc/multimodal-generation/generation",
         {1920, 1080},
         nullptr},
        {AIProvider::qwen,
         "/api/v1/",
         3000,
         1000,
         "/api/v1/services/aigc/multimodal-generation/generation",
         {3000, 1000},
         nullptr},
        {AIProvider::doubao,
         "/api/v3",
         1920,
         1080,
         "/api/v3/images/generations",
         {1920, 1080},
         "2728x1536"},
        {AIProvider::doubao,
         "/api/v3",
         3000,
         1000,
         "/api/v3/images/generations",
         {3000, 1000},
         "3544x1176"},
        {AIProvider::openai, "/v1", 1920, 1080, "/v1/images/edits", {1920, 1080}, nullptr},
        {AIProvider::openai, "/relay/", 3000, 1000, "/relay/v1/images/edits", {2048, 682}, nullptr},
    };
    for (const Case &c : cases) {
        const QString label =
            AIProviders::rawValue(c.provider) + QStringLiteral(" %1x%2").arg(c.width).arg(c.height);
        SCOPED_TRACE(label.toStdString());
        const QByteArray png = test::makePng(c.width, c.height);
        // One server handles all the cases, so this marks where the requests of the current one
        // begin.
        const qsizetype before = server.requests().size();
        const auto outcome =
            test::await(edit(png, QStringLiteral("更清晰"), c.width, c.height,
                             config(c.provider, server.base() + QLatin1String(c.basePath))));
        ASSERT_TRUE(outcome.finished);
        // Has to stop the test here, because the next line dereferences the value.
        ASSERT_TRUE(outcome.value) << outcome.message().toStdString();
        EXPECT_EQ(*outcome.value, resultPng());

        const QList<TestHttpServer::Request> sent = server.requests().mid(before);
        // These two services answer with an address, so the POST is followed by a GET for the
        // image; the other two replies carry the image itself.
        const bool downloads = c.provider == AIProvider::qwen || c.provider == AIProvider::openai;
        ASSERT_EQ(sent.size(), downloads ? 2 : 1);
        const TestHttpServer::Request &post = sent[0];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.path, c.path);
        // The bearer header is expected from all four services; Gemini gets the key in a header of
        // its own as well.
        EXPECT_EQ(post.header("Authorization"), "Bearer " + key);
        if (downloads) {
            // The image address is fetched plainly: no key goes with it.
            EXPECT_EQ(sent[1].method, "GET");
            EXPECT_EQ(sent[1].path, "/result.png");
            EXPECT_FALSE(sent[1].hasHeader("Authorization"));
            EXPECT_FALSE(sent[1].hasHeader("x-goog-api-key"));
        }

        // The multipart body of the OpenAI-compatible service is not JSON and gives an empty
        // object here; its branch reads the raw body instead.
        const QJsonObject body = QJsonDocument::fromJson(post.body).object();
        QByteArray uploaded;
        switch (c.provider) {
        case AIProvider::gemini: {
            EXPECT_EQ(post.header("x-goog-api-key"), key);
            EXPECT_EQ(post.header("Content-Type"), "application/json");
            const QJsonObject content = body["contents"].toArray()[0].toObject();
            EXPECT_EQ(content["role"].toString(), "user");
            const QJsonArray parts = content["parts"].toArray();
            // Checked before the parts are indexed. It also shows that nothing besides the prompt
            // and the image is sent.
            ASSERT_EQ(parts.size(), 2);
            EXPECT_EQ(parts[0].toObject()["text"].toString(), QStringLiteral("更清晰"));
            const QJsonObject inlineData = parts[1].toObject()["inlineData"].toObject();
            EXPECT_EQ(inlineData["mimeType"].toString(), "image/png");
            uploaded = QByteArray::fromBase64(inlineData["data"].toString().toLatin1());
            const QJsonObject generation = body["generationConfig"].toObject();
            EXPECT_EQ(generation["responseModalities"].toArray(), (QJsonArray{"TEXT", "IMAGE"}));
            // Comparing whole objects makes an additional field fail too, not just a wrong one.
            // The 3:1 image is expected as "21:9".
            EXPECT_EQ(generation["imageConfig"].toObject(),
                      (QJsonObject{{"imageSize", "2K"}, {"aspectRatio", c.sizeText}}));
            break;
        }
        case AIProvider::qwen: {
            EXPECT_EQ(post.header("Content-Type"), "application/json");
            EXPECT_EQ(body["model"].toString(), "model-x");
            const QJsonObject message =
                body["input"].toObject()["messages"].toArray()[0].toObject();
            EXPECT_EQ(message["role"].toString(), "user");
            const QJsonArray content = message["content"].toArray();
            ASSERT_EQ(content.size(), 2);
            // The image comes before the text in this service's content, the reverse of Gemini's
            // order.
            uploaded = decodeDataURL(content[0].toObject()["image"].toString());
            EXPECT_EQ(content[1].toObject(), (QJsonObject{{"text", QStringLiteral("更清晰")}}));
            EXPECT_EQ(body["parameters"].toObject(),
                      (QJsonObject{{"n", 1}, {"watermark", false}, {"prompt_extend", false}}));
            break;
        }
        case AIProvider::doubao:
            EXPECT_EQ(post.header("Content-Type"), "application/json");
            // The seven fields are the six checked below and the image, so a field added to the
            // request has to be added here as well.
            EXPECT_EQ(body.size(), 7);
            EXPECT_EQ(body["model"].toString(), "model-x");
            EXPECT_EQ(body["prompt"].toString(), QStringLiteral("更清晰"));
            EXPECT_EQ(body["size"].toString(), c.sizeText);
            EXPECT_EQ(body["response_format"].toString(), "b64_json");
            EXPECT_EQ(body["sequential_image_generation"].toString(), "disabled");
            // Compared as a JSON value because toBool() would give false for a missing field too.
            EXPECT_EQ(body["watermark"], QJsonValue(false));
            uploaded = decodeDataURL(body["image"].toString());
            break;
        case AIProvider::openai:
            uploaded = multipartImage(post);
            break;
        }
        EXPECT_EQ(test::imageSize(uploaded), c.uploaded);
        // Equal dimensions alone would also accept a re-encoded picture; comparing the bytes shows
        // that the original upload was passed through.
        if (c.uploaded == QSize(c.width, c.height)) {
            EXPECT_EQ(uploaded, png) << "an image within the limit goes unchanged";
        }
    }
}

// How error statuses, unreadable bodies and bare service messages reach the user.
TEST(AIClient, ServiceErrors)
{
    TestHttpServer server;
    struct Case {
        AIProvider provider;
        int status;
        QByteArray body;
        QString message;
    };
    // Longer than both cuts tested below: 300 characters are quoted from a body with an error
    // status and 200 from an unreadable body with status 200.
    const QByteArray html(1000, 'h');
    // The text shown comes from "error.message" or a top-level "message" when the body has one,
    // and otherwise from the body itself. With status 200 a reply without an image can still be a
    // service message, as in the DataInspectionFailed case. An HTML page with status 200 reads as
    // a missing image for Gemini but as unreadable content for Ark.
    const Case cases[] = {
        {AIProvider::gemini, 400, R"({"error":{"message":"API key not valid"}})",
         "接口返回 400：API key not valid"},
        {AIProvider::gemini, 503, "Service Unavailable", "接口返回 503：Service Unavailable"},
        {AIProvider::gemini, 200, "<html>relay page</html>", "模型没有返回图片"},
        {AIProvider::qwen, 401, R"({"code":"InvalidApiKey","message":"Invalid API-key provided."})",
         "接口返回 401：Invalid API-key provided."},
        {AIProvider::qwen, 200, R"({"output":{"choices":[]}})", "模型没有返回图片"},
        {AIProvider::qwen, 200,
         R"({"code":"DataInspectionFailed","message":"Input data may contain inappropriate content."})",
         "Input data may contain inappropriate content."},
        {AIProvider::doubao, 500, html, "接口返回 500：" + QString(300, QLatin1Char('h'))},
        {AIProvider::doubao, 200, html, "接口返回的内容看不懂：" + QString(200, QLatin1Char('h'))},
        {AIProvider::doubao, 200, R"({"data":[]})", "模型没有返回图片"},
        {AIProvider::openai, 429, R"({"error":{"message":"Rate limit reached"}})",
         "接口返回 429：Rate limit reached"},
        {AIProvider::openai, 200, R"({"data":[{"revised_prompt":"x"}]})", "模型没有返回图片"},
        // A status of 300 or more fails even when the body holds an image.
        {AIProvider::openai, 400, R"({"data":[{"b64_json":"aGk="}]})",
         R"(接口返回 400：{"data":[{"b64_json":"aGk="}]})"},
    };
    const QByteArray png = test::makePng(40, 30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The handler holds a reference to the loop's case, which works because the request is
        // awaited before the loop moves on.
        server.setHandler([&c](const TestHttpServer::Request &) {
            return TestHttpServer::json(c.body, c.status);
        });
        const auto outcome =
            test::await(edit(png, QStringLiteral("p"), 40, 30, config(c.provider, server.base())));
        ASSERT_TRUE(outcome.error);
        // Even a reply with status 200 counts as an error of the service, not of the transport,
        // when no image can be taken from it.
        EXPECT_EQ(outcome.error->kind(), AIError::Kind::service);
        EXPECT_EQ(outcome.message(), c.message);
    }
}

// The image of a reply may be inline or an address; addresses are fetched only when safe,
// and only a 2xx answer counts as the image.
TEST(AIClient, ImageAddressesInReplies)
{
    TestHttpServer server;
    QByteArray replyBody;
    // replyBody is captured by reference, so a case changes the answer without installing a new
    // handler.
    server.setHandler([&](const TestHttpServer::Request &request) {
        if (request.path == "/result.png")
            return TestHttpServer::Reply{200, resultPng()};
        if (request.path == "/missing.png")
            return TestHttpServer::Reply{404, "not found"};
        // Names under .invalid are reserved and do not resolve. Following this redirect would end
        // in a network error, not in the message the test expects.
        if (request.path == "/moved.png")
            return TestHttpServer::Reply{302, {}, {{"Location", "http://example.invalid/x.png"}}};
        return TestHttpServer::json(replyBody);
    });
    const QString local = server.base();
    struct Case {
        const char *name;
        QString data; // the "data" element of an image-generation reply
        QByteArray image;
        QString message;
        // The POST is included: 1 means that no image was fetched, 2 that the server was asked for
        // it once.
        int requests;
    };
    // "aGk=" is Base64 for "hi". The same text with a trailing space is rejected by strict
    // decoding, so the client turns to the "url" beside it. Refused addresses differ in their
    // count: a bad address in the reply itself stops at 1 request, while a bad redirect is noticed
    // after the server has been asked, at 2.
    const Case cases[] = {
        {"Base64", R"({"b64_json":"aGk="})", "hi", {}, 1},
        {"invalid Base64 falls back to the address",
         R"({"b64_json":"aGk= ","url":")" + local + R"(/result.png"})",
         resultPng(),
         {},
         2},
        {"address answered 404",
         R"({"url":")" + local + R"(/missing.png"})",
         {},
         "下载返回的图片失败（HTTP 404）",
         2},
        {"plain http to another machine",
         R"({"url":"http://example.invalid/x.png"})",
         {},
         "返回的图片地址不安全（只接受 HTTPS）",
         1},
        {"redirect to plain http elsewhere",
         R"({"url":")" + local + R"(/moved.png"})",
         {},
         "返回的图片地址不安全（只接受 HTTPS）",
         2},
        {"address that does not parse",
         R"({"url":"http://exa mple/x"})",
         {},
         "返回的图片地址不正确",
         1},
        {"empty address", R"({"url":""})", {}, "返回的图片地址不正确", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replyBody = R"({"data":[)" + c.data.toUtf8() + "]}";
        const qsizetype before = server.requests().size();
        const auto outcome = test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
                                              config(AIProvider::doubao, local)));
        ASSERT_TRUE(outcome.finished);
        // An empty image marks a case that must fail, and its message is compared instead.
        if (!c.image.isEmpty()) {
            EXPECT_EQ(outcome.value, c.image) << outcome.message().toStdString();
        } else {
            EXPECT_EQ(outcome.message(), c.message);
        }
        // The message alone would not show whether a refused address had been contacted first.
        EXPECT_EQ(server.requests().size() - before, c.requests);
    }
}

TEST(AIClient, AnEmptyKeySendsNothing)
{
    TestHttpServer server;
    // Runs through all providers, so a new one is held to the same rule. The single check after
    // the loop covers them together, because none may have sent anything.
    for (const AIProvider provider : AIProviders::allCases()) {
        Configuration empty = config(provider, server.base());
        empty.key.clear();
        const auto outcome =
            test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8, empty));
        EXPECT_EQ(outcome.message(), QStringLiteral("请先填写 API Key"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The key never travels in the clear to another machine, never follows a redirect to
// another place, and never appears in an error text.
TEST(AIClient, TheKeyStaysWithTheService)
{
    // A second server on the same host has another port and therefore another origin, which is
    // enough to make a redirect to it foreign.
    TestHttpServer elsewhere(
        [](const TestHttpServer::Request &) { return TestHttpServer::json("{}"); });
    TestHttpServer server;
    server.setHandler([&](const TestHttpServer::Request &request) {
        // 307 keeps the method and the body, so a client that followed it would send the whole
        // request, with its key, to the other server.
        if (request.path.startsWith("/away"))
            return TestHttpServer::Reply{
                307, {}, {{"Location", (elsewhere.base() + "/v1/images/edits").toUtf8()}}};
        if (request.path.startsWith("/here"))
            return TestHttpServer::Reply{307, {}, {{"Location", "/v1/images/edits"}}};
        // The key sits in the middle of the message, so the masking has to work inside a longer
        // text.
        if (request.path.startsWith("/echo"))
            return TestHttpServer::json(
                R"({"error":{"message":"Incorrect API key provided: )" + key + R"(."}})", 401);
        return serviceReply(server, request);
    });
    const QByteArray png = test::makePng(8, 8);

    // Plain http to another machine is refused before anything is sent.
    for (const char *base :
         {"http://example.invalid", "http://10.0.0.1/v1", "HTTP://example.invalid"}) {
        // The bases cover a public name, an address in a private network, which is not this
        // machine, and an upper-case scheme, which must be treated like "http".
        const auto outcome = test::await(
            edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::openai, QLatin1String(base))));
        EXPECT_EQ(outcome.message(), QStringLiteral("接口地址必须使用 HTTPS（本机地址除外）"))
            << base;
    }

    // A redirect to another origin is not followed: the other server never sees the key.
    const auto away = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::openai, server.base() + "/away")));
    // The message names the host and port of the refused target, so the user can see where the
    // service pointed.
    EXPECT_EQ(
        away.message(),
        QStringLiteral("接口把请求转到了其他地址（127.0.0.1:%1），已拒绝").arg(elsewhere.port()));
    // The message could be right even though the request had gone out; the empty list shows that
    // it had not.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within the same origin it is followed, key and all.
    const qsizetype before = server.requests().size();
    const auto here = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::openai, server.base() + "/here")));
    EXPECT_EQ(here.value, resultPng()) << here.message().toStdString();
    // Guards the index used below. Three requests are expected in fact: the redirected POST, its
    // repetition at the new path and the GET for the image.
    ASSERT_GE(server.requests().size() - before, 2);
    EXPECT_EQ(server.requests()[before + 1].path, "/v1/images/edits");
    EXPECT_EQ(server.requests()[before + 1].header("Authorization"), "Bearer " + key);

    // A service that echoes the key gets it masked in the message.
    const auto echoed = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::qwen, server.base() + "/echo")));
    EXPECT_EQ(echoed.message(), QStringLiteral("接口返回 401：Incorrect API key provided: ***."));
}

// A service that sends the request round in circles receives it, image and all, once per
// address and at most twice; the user reads that it kept redirecting.
TEST(AIClient, RedirectsThatGoRoundInCirclesStop)
{
    TestHttpServer server;
    server.setHandler([&](const TestHttpServer::Request &request) {
        // Every redirect of a POST uses 307, so a client that follows it sends the image again;
        // that is what makes the number of requests matter.
        const auto to = [](const QByteArray &path) {
            return TestHttpServer::Reply{307, {}, {{"Location", path}}};
        };
        // To itself; between two addresses; along addresses without end.
        if (request.path.startsWith("/self/"))
            return to(request.path);
        if (request.path.startsWith("/ping/"))
            return to("/pong/v1/images/edits");
        if (request.path.startsWith("/pong/"))
            return to("/ping/v1/images/edits");
        if (request.path.startsWith("/step")) {
            // Reads the number between "/step" and the next slash: in "/step12/v1/images/edits"
            // that slash is at 7, so 7 - 5 = 2 characters give 12, and the answer points to
            // "/step13". No address repeats, so detecting repeated addresses would not end this
            // chain.
            const int step = request.path.mid(5, request.path.indexOf('/', 1) - 5).toInt();
            return to("/step" + QByteArray::number(step + 1) + "/v1/images/edits");
        }
        // An image address that moves to itself.
        if (request.path == "/moving.png")
            return TestHttpServer::Reply{302, {}, {{"Location", "/moving.png"}}};
        if (request.path.startsWith("/moved-image/"))
            return TestHttpServer::json(toJson(QJsonObject{
                {"data", QJsonArray{QJsonObject{{"url", server.base() + "/moving.png"}}}}}));
        return serviceReply(server, request);
    });
    const QByteArray png = test::makePng(8, 8);
    struct Case {
        const char *base;
        qsizetype posts;
    };
    // "/self" stops after 1 request because its target has already been asked. "/ping" gets as far
    // as "/pong" and stops when it is sent back. "/step1" reaches "/step2" and stops at the limit
    // of two, although "/step3" would be new.
    for (const Case &c : {Case{"/self", 1}, Case{"/ping", 2}, Case{"/step1", 2}}) {
        SCOPED_TRACE(c.base);
        const qsizetype before = server.requests().size();
        const auto outcome = test::await(edit(png, QStringLiteral("p"), 8, 8,
                                              config(AIProvider::openai, server.base() + c.base)));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.message(), QStringLiteral("接口一再重定向请求，已停止发送"));
        ASSERT_EQ(server.requests().size() - before, c.posts);
        // The uploaded image stands unencoded in the multipart body, so a plain search finds it;
        // the count above therefore is the number of times the image was sent.
        for (const TestHttpServer::Request &request : server.requests().mid(before))
            EXPECT_TRUE(request.body.contains(png)) << request.path.toStdString();
    }

    const qsizetype before = server.requests().size();
    const auto image =
        test::await(edit(png, QStringLiteral("p"), 8, 8,
                         config(AIProvider::openai, server.base() + "/moved-image")));
    ASSERT_TRUE(image.finished);
    EXPECT_EQ(image.message(), QStringLiteral("返回的图片地址一再重定向，已停止下载"));
    EXPECT_EQ(server.requests().size() - before, 2) << "the request and one fetch of the image";
}

TEST(AIClient, AddressRules)
{
    struct Case {
        const char *address;
        const char *error; // nullptr: accepted
    };
    // The accepted plain http addresses are loopback ones: the whole 127.x.x.x range, "localhost"
    // and "::1". "localhost.example.com" merely begins like one and must be refused, so comparing
    // the start of the name would not do. Schemes other than http and https, a space in the host
    // and an empty string are reported as malformed instead of insecure.
    const Case cases[] = {
        {"https://api.example/v1", nullptr},
        {"http://127.0.0.1:8080/v1", nullptr},
        {"http://127.8.9.10/v1", nullptr},
        {"http://localhost:11434", nullptr},
        {"http://[::1]:8080", nullptr},
        {"/v1beta/models/x:generateContent", nullptr}, // an empty base: fails in transport
        {"http://example.com/v1", "接口地址必须使用 HTTPS（本机地址除外）"},
        {"http://192.168.1.2/v1", "接口地址必须使用 HTTPS（本机地址除外）"},
        {"http://localhost.example.com", "接口地址必须使用 HTTPS（本机地址除外）"},
        {"ftp://example.com/v1", "接口地址不正确"},
        {"file:///etc/passwd", "接口地址不正确"},
        {"https://exa mple.com", "接口地址不正确"},
        {"", "接口地址不正确"},
    };
    for (const Case &c : cases) {
        try {
            AINet::serviceAddress(QString::fromUtf8(c.address));
            // Reached only when serviceAddress() did not throw, so the case must be one that
            // expects no error.
            EXPECT_EQ(c.error, nullptr) << c.address;
        } catch (const AIError &e) {
            // An address that should have been accepted stops the test here, before its null
            // message is used.
            ASSERT_NE(c.error, nullptr) << c.address;
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error)) << c.address;
        }
    }

    for (const char *allowed :
         {"https://cdn.example/a.png", "http://127.0.0.1:1/a.png", "http://localhost/a.png"})
        EXPECT_TRUE(AINet::isAllowedImageAddress(QUrl(QLatin1String(allowed)))) << allowed;
    // The addresses of images have to be absolute: a data URL and a bare path are refused along
    // with foreign http and other schemes.
    for (const char *refused : {"http://cdn.example/a.png", "ftp://cdn.example/a.png",
                                "file:///tmp/a.png", "data:image/png;base64,aGk=", "/a.png"})
        EXPECT_FALSE(AINet::isAllowedImageAddress(QUrl(QLatin1String(refused)))) << refused;
}

// An empty base gives a relative address: it fails in the network layer, not as a bad address.
TEST(AIClient, AnEmptyBaseFailsAsATransportError)
{
    const auto outcome = test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
                                          config(AIProvider::gemini, QString())));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), AIError::Kind::transport);
    // The message is compared as well, to show that the address check let the relative address
    // pass.
    EXPECT_NE(outcome.message(), QStringLiteral("接口地址不正确"));
}

TEST(AIClient, TransportErrors)
{
    quint16 closedPort = 0;
    {
        // The server lives just long enough to be given a port. Once it is destroyed nothing
        // listens there, and the connection is refused without relying on a fixed port number.
        TestHttpServer gone;
        closedPort = gone.port();
    }
    const auto refused = test::await(
        edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
             config(AIProvider::qwen, QStringLiteral("http://127.0.0.1:%1").arg(closedPort))));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), AIError::Kind::transport);
    EXPECT_FALSE(refused.message().isEmpty());
}

// Replies beyond the caps are cut off instead of being taken into memory.
TEST(AIClient, OversizedRepliesAreRefused)
{
    TestHttpServer server;
    server.setHandler([&](const TestHttpServer::Request &request) {
        if (request.path == "/huge.png") {
            TestHttpServer::Reply reply;
            // The image really exceeds its cap, by 1024 bytes, while the JSON reply further down
            // has a tiny body and merely declares a length one byte above the cap. The two cases
            // thus test counting what arrives and trusting the declared length.
            reply.body = QByteArray(AINet::maxImageBytes + 1024, 'x');
            reply.untilClose = true;
            return reply;
        }
        // Ark's path ends this way and leads to the huge image. The OpenAI-compatible path ends in
        // "/images/edits" and gets the reply with the false length.
        if (request.path.endsWith("/images/generations"))
            return TestHttpServer::json(R"({"data":[{"url":")" + server.base().toUtf8() +
                                        R"(/huge.png"}]})");
        TestHttpServer::Reply reply = TestHttpServer::json(R"({"data":[]})");
        reply.declaredLength = AINet::maxReplyBytes + 1;
        return reply;
    });
    const QByteArray png = test::makePng(8, 8);

    const auto json = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::openai, server.base())));
    EXPECT_EQ(json.message(), QStringLiteral("返回的内容过大（超过 96 MB），已停止接收"));

    const auto image = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::doubao, server.base())));
    // The image has its own, smaller cap of 64 MB; the number in the message shows which of the
    // two was applied.
    EXPECT_EQ(image.message(), QStringLiteral("返回的内容过大（超过 64 MB），已停止接收"));
}

// Cancelling ends the request under way at once, sends nothing more and reports nothing.
TEST(AIClient, CancellationStopsTheRequest)
{
    TestHttpServer server;
    const QByteArray png = test::makePng(8, 8);
    // Starts an edit, cancels it once the server has received the given number of requests, and
    // checks how it ends. The handler must hold back the answer to the last of these requests, or
    // the edit could finish before it is cancelled.
    const auto cancelledAfter = [&](AIProvider provider, qsizetype requests) {
        const qsizetype before = server.requests().size();
        AICancel cancel;
        test::Running running(
            edit(png, QStringLiteral("p"), 8, 8, config(provider, server.base()), cancel));
        // Waiting for the request to arrive makes sure that a running transfer is cancelled, not
        // one that has yet to start.
        ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == before + requests; }));
        EXPECT_FALSE(running.finished());
        cancel.cancel();
        ASSERT_TRUE(running.wait());
        ASSERT_TRUE(running.outcome().error);
        EXPECT_TRUE(running.outcome().error->isCancelled());
        // A cancellation still ends with an error value, but its message is empty, so there is
        // nothing to show to the user.
        EXPECT_TRUE(running.outcome().message().isEmpty());
        // The connection is dropped, and no further request follows.
        EXPECT_TRUE(test::waitUntil([&] { return server.openHeldConnections() == 0; }));
        EXPECT_EQ(server.requests().size(), before + requests);
    };

    // While the service works on the image.
    server.setHandler([&](const TestHttpServer::Request &request) {
        TestHttpServer::Reply reply = serviceReply(server, request);
        // Holding the POST keeps the client waiting for the service, so one request is expected
        // for each provider.
        reply.hold = request.method == "POST";
        return reply;
    });
    for (const AIProvider provider : AIProviders::allCases()) {
        SCOPED_TRACE(AIProviders::rawValue(provider).toStdString());
        cancelledAfter(provider, 1);
    }

    // While the image of a DashScope reply is downloaded.
    server.setHandler([&](const TestHttpServer::Request &request) {
        TestHttpServer::Reply reply = serviceReply(server, request);
        // Now the POST is answered and the GET is held, which places the cancellation in the
        // download. DashScope replies with an address, so the count to wait for is 2.
        reply.hold = request.method == "GET";
        return reply;
    });
    cancelledAfter(AIProvider::qwen, 2);

    // A handle cancelled before the start sends nothing at all.
    const qsizetype before = server.requests().size();
    AICancel cancel;
    // Cancelled before edit() is called, so the client has to look at the state of the handle and
    // not just react to a later signal.
    cancel.cancel();
    const auto early = test::await(
        edit(png, QStringLiteral("p"), 8, 8, config(AIProvider::gemini, server.base()), cancel));
    EXPECT_TRUE(early.error && early.error->isCancelled());
    EXPECT_EQ(server.requests().size(), before);
}

// The cap holds as the bytes arrive: a reply without end is stopped near it.
TEST(AIClient, AReplyWithoutEndStopsAtTheCap)
{
    TestHttpServer server([](const TestHttpServer::Request &) {
        // No length is checked against the cap here as in the oversized JSON case; the client has
        // to count the bytes itself.
        return TestHttpServer::Reply{.status = 200, .body = "{", .endless = true};
    });
    const auto outcome = test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
                                          config(AIProvider::openai, server.base())));
    EXPECT_EQ(outcome.message(), QStringLiteral("返回的内容过大（超过 96 MB），已停止接收"));
    // What passes between the server's write and the client's stop (socket buffers, Qt's
    // network thread) grows on a slow or sanitized build: 20-50 MB were seen past the cap.
    // A reply read without a cap would stream gigabytes in the same time.
    EXPECT_LT(server.streamedBytes(), 2 * AINet::maxReplyBytes);
}

// However steadily a reply trickles in, the request ends at its overall deadline.
TEST(AIClient, ATricklingReplyEndsAtTheDeadline)
{
    TestHttpServer server([](const TestHttpServer::Request &) {
        return TestHttpServer::Reply{.status = 200, .body = R"({"data":[]})", .trickleMs = 50};
    });
    // The deadlines are shared by the whole process, so a copy is kept and put back for the tests
    // that follow.
    const AINet::Deadlines saved = AINet::deadlines();
    AINet::deadlines().serviceMs = 1000;
    QElapsedTimer clock;
    clock.start();
    const auto outcome = test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
                                          config(AIProvider::qwen, server.base())));
    // Restored before the assertions, because a failing ASSERT leaves the function and would let
    // the short deadline stay in force.
    AINet::deadlines() = saved;
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), AIError::Kind::transport);
    EXPECT_EQ(outcome.message(), QStringLiteral("网络请求超时"));
    // Ten times the deadline of 1000 ms leaves room for a slow machine and still shows that the
    // changed deadline was the one applied.
    EXPECT_LT(clock.elapsed(), 10000);
}

// A service's message is shown on one line of a readable length.
TEST(AIClient, LongServiceMessagesAreCut)
{
    QString text;
    // Each line has at least 8 characters, so the message exceeds 800000 and contains a line break
    // after each number.
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("quota %1\n").arg(i);
    TestHttpServer server([&](const TestHttpServer::Request &) {
        return TestHttpServer::json(
            QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", text}}}}).toJson(), 429);
    });
    const auto outcome = test::await(edit(test::makePng(8, 8), QStringLiteral("p"), 8, 8,
                                          config(AIProvider::openai, server.base())));
    // The line breaks between the entries have become spaces, and the text is kept from its
    // beginning.
    EXPECT_TRUE(outcome.message().startsWith(QStringLiteral("接口返回 429：quota 0 quota 1")))
        << outcome.message().left(100).toStdString();
    // The one extra character is the ellipsis that marks the cut.
    EXPECT_LE(outcome.message().size(), AIError::maxMessageLength + 1);
    EXPECT_TRUE(outcome.message().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(outcome.message().contains(u'\n'));
}
