/*
 * Pins the pure conversion steps around AI image services: choosing an aspect or size, shrinking
 * pictures, decoding Base64, building request bodies and addresses, and turning replies into an
 * image or an error text. Tables of literal inputs and exact expected outputs drive much of it, so
 * rounding, cut lengths and error wording are all part of the contract. Requests are built and
 * inspected but not sent. The tests share no state and can run in any order; the one common helper
 * turns a JSON literal into an object.
 */
#include "AITestSupport.h"

#include "ai/AIClient.h"
#include "ai/AIFormats.h"
#include "ai/DesignElements.h"
#include "ai/GeminiClient.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::AIClient;

namespace {

// Qt yields an empty object when the text does not parse or its root is not an object. A typo in a
// fixture therefore acts like {} and would let a case that expects no result pass for the wrong
// reason.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(AIFormats, ClosestAspectPicksTheNearestRatio)
{
    struct Case {
        int width, height;
        const char *aspect;
    };
    // 1440x900 is 1.6, nearer to 3:2 (1.5) than to 16:9 (about 1.78). 2x1 is 2.0, which lies 0.22
    // from 16:9 and 0.33 from 21:9. A zero height must not divide by zero: 2x0 and 3x0 give what
    // heights of 1 would give, while a zero width is expected to give 1:1.
    const Case cases[] = {
        {1920, 1080, "16:9"}, {1080, 1920, "9:16"}, {1440, 900, "3:2"}, {800, 600, "4:3"},
        {3000, 1000, "21:9"}, {1000, 1000, "1:1"},  {0, 500, "1:1"},    {2, 0, "16:9"},
        {2, 1, "16:9"},       {3, 0, "21:9"},       {100, 1, "21:9"},   {1000, 1250, "4:5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GeminiClient::closestAspect(c.width, c.height), QLatin1String(c.aspect))
            << c.width << "x" << c.height;
}

TEST(AIFormats, SeedreamSizeKeepsTheAreaAndTheRatio)
{
    struct Case {
        int width, height;
        const char *size;
    };
    // The area aimed at is 2048x2048, and the expected sides are multiples of 8, rounded down. For
    // 1920x1080 the ideal width is 2048 * sqrt(16/9), about 2730.7, which becomes 2728, and the
    // height is exactly 1536. For 3000x1000 the ideal 3547.2x1182.4 becomes 3544x1176. At 20:1 the
    // area gives way to the side limits, leaving 4096x256, a quarter of the usual area. Zero by
    // zero is pinned to the tall extreme.
    const Case cases[] = {
        {1000, 1000, "2048x2048"}, {1920, 1080, "2728x1536"}, {1080, 1920, "1536x2728"},
        {3000, 1000, "3544x1176"}, {8000, 400, "4096x256"},   {400, 8000, "256x4096"},
        {0, 0, "256x4096"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(seedreamSize(c.width, c.height), QLatin1String(c.size))
            << c.width << "x" << c.height;
}

TEST(AIFormats, LimitShrinksOnlyWhatIsTooLarge)
{
    struct Case {
        int width, height, maxSide;
        QSize expected;
    };
    // The longer side lands exactly on the limit and the other is rounded down: 1000 * 2048 / 3000
    // is 682.67 and gives 682, and 1000 * 2048 / 2049 is 999.51 and gives 999. Rounding to nearest
    // would break all three rows.
    const Case cases[] = {
        {3000, 1000, 2048, {2048, 682}},
        {1000, 3000, 2048, {682, 2048}},
        {2049, 1000, 2048, {2048, 999}},
    };
    for (const Case &c : cases) {
        const QByteArray out = limit(test::makePng(c.width, c.height), c.maxSide);
        EXPECT_EQ(test::imageSize(out), c.expected) << c.width << "x" << c.height;
        EXPECT_TRUE(out.startsWith("\x89PNG"));
    }

    // Within the limit the very same bytes come back, not a re-encoded copy.
    const QByteArray fullHD = test::makePng(1920, 1080);
    EXPECT_EQ(limit(fullHD, 2048), fullHD);
    // The limit is inclusive: a longest side equal to it still counts as fitting.
    EXPECT_EQ(limit(fullHD, 1920), fullHD);

    // A JPEG that is too large comes back as PNG; bytes that are no image come back as they are.
    QImage photo(4000, 100, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QByteArray shrunk = limit(test::encode(photo, "JPEG"), 1000);
    EXPECT_TRUE(shrunk.startsWith("\x89PNG"));
    // 4000x100 is scaled by a quarter, so the short side becomes 25.
    EXPECT_EQ(test::imageSize(shrunk), QSize(1000, 25));
    EXPECT_EQ(limit("not an image", 10), QByteArray("not an image"));
}

TEST(AIFormats, LimitKeepsTransparency)
{
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QImage out = QImage::fromData(limit(test::encode(image), 100));
    // A fatal check, because the pixel read below needs coordinates that lie inside the image.
    ASSERT_EQ(out.size(), QSize(100, 50));
    EXPECT_TRUE(out.hasAlphaChannel());
    // Alpha is sampled at the centre. An alpha channel alone would not prove that the pixels
    // stayed transparent, since scaling onto an opaque background could still leave one.
    EXPECT_EQ(qAlpha(out.pixel(50, 25)), 0);
}

TEST(AIFormats, StrictBase64)
{
    EXPECT_EQ(strictBase64(QStringLiteral("aGVsbG8=")), QByteArray("hello"));
    EXPECT_EQ(strictBase64(QStringLiteral("aGk+")), QByteArray("hi>"));
    // Empty input is a success with no bytes, not a rejection.
    EXPECT_EQ(strictBase64(QString()), QByteArray());
    // In order: missing padding, an inner space, an inner line break, a character outside the
    // alphabet, too much padding, data after padding, a trailing line break, and the URL-safe
    // alphabet. A lenient decoder would skip or tolerate several of these and return wrong bytes.
    for (const char *bad :
         {"aGVsbG8", "aGVs bG8=", "aGVs\nbG8=", "aGVsbG8*", "a===", "aG=k", "aGVsbG8=\n", "-_-_"})
        EXPECT_FALSE(strictBase64(QString::fromLatin1(bad))) << bad;
}

TEST(AIFormats, Utf8PrefixIsEmptyWhenTheCutSplitsACharacter)
{
    const QByteArray text = QStringLiteral("ab图").toUtf8(); // 2 + 3 bytes
    EXPECT_EQ(utf8Prefix(text, 5), QStringLiteral("ab图"));
    EXPECT_EQ(utf8Prefix(text, 2), QStringLiteral("ab"));
    // Byte 4 falls inside the three-byte character, and the whole result is dropped instead of
    // falling back to "ab".
    EXPECT_EQ(utf8Prefix(text, 4), QString());
    // Bytes that are not valid UTF-8 also give an empty string, even though the limit exceeds the
    // length.
    EXPECT_EQ(utf8Prefix(QByteArray("\xff\xfe ok"), 10), QString());
    // Counts characters as a reader sees them: e with its combining accent is one and the emoji is
    // one, so three characters span five UTF-16 units.
    EXPECT_EQ(characterPrefix(QStringLiteral("e\u0301x👍y"), 3), QStringLiteral("e\u0301x👍"));
}

TEST(AIFormats, ServiceRepliesAreReadByTheSharedRules)
{
    const QByteArray longBody(1000, 'x');
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        const char *error; // nullptr: the object is returned
    };
    // For an error status the text comes from the nested error message, then the top-level
    // message, then the raw body. At status 200 a bare message is itself an error, but not when
    // data or output accompanies it, nor when it is not a string.
    const Case cases[] = {
        {"success", 200, R"({"data":[{"b64_json":"aGk="}]})", nullptr},
        {"message with data succeeds", 200, R"({"message":"ok","data":[]})", nullptr},
        {"message with output succeeds", 200, R"({"message":"ok","output":{}})", nullptr},
        {"bare message is passed on verbatim", 200, R"({"message":"Quota exceeded"})",
         "Quota exceeded"},
        {"nested message wins", 200, R"({"error":{"message":"bad key"},"message":"other"})",
         "bad key"},
        {"status with nested message", 401, R"({"error":{"message":"Invalid key"}})",
         "接口返回 401：Invalid key"},
        {"status with top-level message", 400, R"({"error":"x","message":"Bad size"})",
         "接口返回 400：Bad size"},
        {"status wins over an image", 500, R"({"data":[{"b64_json":"aGk="}]})",
         "接口返回 500：{\"data\":[{\"b64_json\":\"aGk=\"}]}"},
        {"status with a long body", 502, longBody, nullptr},
        {"not JSON", 200, "<html>gateway</html>", "接口返回的内容看不懂：<html>gateway</html>"},
        {"JSON array", 200, "[1,2]", "接口返回的内容看不懂：[1,2]"},
        {"redirect status", 302, "", "接口返回 302："},
        {"message that is no text", 200, R"({"message":5})", nullptr},
    };
    for (const Case &c : cases) {
        const ReplyCheck check = checkReply(c.status, c.body);
        // This row's nullptr does not mean success. Its expected text is built here, because 1000
        // characters of body must be cut to 300, and the row must skip the general check below.
        if (QByteArray(c.name) == "status with a long body") {
            EXPECT_EQ(check.error,
                      QStringLiteral("接口返回 502：") + QString(300, QLatin1Char('x')));
            continue;
        }
        if (c.error) {
            EXPECT_FALSE(check.object) << c.name;
            EXPECT_EQ(check.error, QString::fromUtf8(c.error)) << c.name;
        } else {
            EXPECT_TRUE(check.object) << c.name;
        }
    }
    // The body shown for a reply that is not JSON is cut to 200 bytes.
    EXPECT_EQ(checkReply(200, QByteArray(500, 'y')).error,
              QStringLiteral("接口返回的内容看不懂：") + QString(200, QLatin1Char('y')));
}

TEST(AIFormats, ImageOfAnImageGenerationReply)
{
    const ReplyImage inlineImage = imageInData(object(R"({"data":[{"b64_json":"aGk="}]})"));
    EXPECT_EQ(inlineImage.bytes, QByteArray("hi"));

    // The inline data contains a space, so strict decoding rejects it and the address is used
    // instead.
    const ReplyImage fallback =
        imageInData(object(R"({"data":[{"b64_json":"a b=","url":"https://x.test/a.png"}]})"));
    EXPECT_FALSE(fallback.bytes);
    EXPECT_EQ(fallback.address, QStringLiteral("https://x.test/a.png"));

    // The last entry shows that only the first element of data is looked at: a valid image in the
    // second one is not found.
    for (const char *none :
         {R"({})", R"({"data":[]})", R"({"data":{}})", R"({"data":[1]})",
          R"({"data":[{"b64_json":5}]})", R"({"data":[{},{"b64_json":"aGk="}]})"}) {
        const ReplyImage image = imageInData(object(none));
        EXPECT_FALSE(image.bytes || image.address) << none;
    }
}

TEST(AIFormats, DashScopeImageAddresses)
{
    // Text parts are skipped and the addresses keep their order in the content.
    EXPECT_EQ(
        dashScopeImageAddresses(object(
            R"({"output":{"choices":[{"message":{"content":[{"text":"hi"},{"image":"https://a/1.png"},{"image":"https://a/2.png"}]}}]}})")),
        QStringList({"https://a/1.png", "https://a/2.png"}));
    for (const char *none : {R"({})", R"({"output":[]})", R"({"output":{"choices":[]}})",
                             R"({"output":{"choices":[{"message":"x"}]}})",
                             R"({"output":{"choices":[{"message":{"content":[{"image":7}]}}]}})"})
        EXPECT_TRUE(dashScopeImageAddresses(object(none)).isEmpty()) << none;
}

TEST(AIFormats, OpenAIEditsAddress)
{
    struct Case {
        const char *base, *address;
    };
    // A base whose last path segment is exactly v1 gets only /images/edits, and any other base
    // gets /v1/images/edits. The match is on the whole segment, so v1beta does not count and is
    // followed by a further /v1.
    const Case cases[] = {
        {"https://api.test/v1", "https://api.test/v1/images/edits"},
        {"https://relay.test", "https://relay.test/v1/images/edits"},
        {"https://relay.test/openai", "https://relay.test/openai/v1/images/edits"},
        {"https://relay.test/v1beta", "https://relay.test/v1beta/v1/images/edits"},
        {"https://relay.test/api/v1", "https://relay.test/api/v1/images/edits"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(openAIEditsAddress(QString::fromLatin1(c.base)), QLatin1String(c.address));
}

TEST(AIFormats, MultipartBodyLayout)
{
    const QString boundary = newBoundary();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(
                        "^Vistrel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(boundary)
                    .hasMatch())
        << boundary.toStdString();
    // Two calls must differ, so the boundary cannot be a constant.
    EXPECT_NE(newBoundary(), boundary);

    // The length 14 takes in the literal's 13 characters and its terminating zero. The payload
    // thus holds a zero byte, a line break and dashes, and shows that image bytes go into the body
    // unescaped and uncut.
    const QByteArray png("\x89PNG\r\n--raw--", 14);
    const QByteArray body = multipartBody(QStringLiteral("B"), QStringLiteral("gpt-image-1"),
                                          QStringLiteral("更清晰"), png);
    // Each part is a boundary line, its headers, an empty line and the value, all with CRLF
    // endings. The final boundary has two extra dashes, and the prompt travels as UTF-8.
    const QByteArray expected = "--B\r\n"
                                "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
                                "gpt-image-1\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n" +
                                QStringLiteral("更清晰").toUtf8() +
                                "\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"n\"\r\n\r\n"
                                "1\r\n"
                                "--B\r\n"
                                "Content-Disposition: form-data; name=\"image\"; "
                                "filename=\"screenshot.png\"\r\n"
                                "Content-Type: image/png\r\n\r\n" +
                                png + "\r\n--B--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(AIFormats, GeminiEditReplies)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QByteArray image; // empty: an error
        QString error;
    };
    const QString noImage = QStringLiteral("模型没有返回图片");
    // Parts are searched across candidates until one decodes. The mere presence of inlineData
    // rules out inline_data in that part, even when its value is unusable. Texts are joined
    // without a separator and appended to the error. Unlike checkReply, a body that is not JSON is
    // not quoted at status 200, and a top-level message is not read for an error status.
    const Case cases[] = {
        {"text then image",
         200,
         R"({"candidates":[{"content":{"parts":[{"text":"Here"},{"inlineData":{"mimeType":"image/png","data":"aGk="}}]}}]})",
         "hi",
         {}},
        {"snake case",
         200,
         R"({"candidates":[{"content":{"parts":[{"inline_data":{"data":"aGk="}}]}}]})",
         "hi",
         {}},
        {"second candidate",
         200,
         R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},{"content":{"parts":[{"inlineData":{"data":"aGk="}}]}}]})",
         "hi",
         {}},
        {"bad Base64 skipped",
         200,
         R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"a b"},"text":"t"},{"inlineData":{"data":"aGk="}}]}}]})",
         "hi",
         {}},
        {"camel case present but not an object",
         200,
         R"({"candidates":[{"content":{"parts":[{"inlineData":"x","inline_data":{"data":"aGk="}}]}}]})",
         {},
         noImage},
        {"two texts",
         200,
         R"({"candidates":[{"content":{"parts":[{"text":"I can't "},{"text":"do that."}]}}]})",
         {},
         QStringLiteral("模型没有返回图片：I can't do that.")},
        {"no candidates", 200, R"({"candidates":[]})", {}, noImage},
        {"not JSON", 200, "<html>", {}, noImage},
        {"status",
         429,
         R"({"error":{"message":"Resource exhausted"},"message":"top"})",
         {},
         QStringLiteral("接口返回 429：Resource exhausted")},
        {"status, top-level message not read",
         400,
         R"({"message":"top"})",
         {},
         QStringLiteral("接口返回 400：{\"message\":\"top\"}")},
    };
    for (const Case &c : cases) {
        const GeminiClient::EditReply reply = GeminiClient::readEditReply(c.status, c.body);
        if (!c.image.isEmpty()) {
            EXPECT_EQ(reply.image, c.image) << c.name;
        } else {
            EXPECT_FALSE(reply.image) << c.name;
            EXPECT_EQ(reply.error, c.error) << c.name;
        }
    }
    // The texts are cut to 200 characters.
    const QByteArray body =
        R"({"candidates":[{"content":{"parts":[{"text":")" + QByteArray(300, 'z') + R"("}]}}]})";
    EXPECT_EQ(GeminiClient::readEditReply(200, body).error,
              QStringLiteral("模型没有返回图片：") + QString(200, QLatin1Char('z')));
}

// The official endpoint gets the key in "x-goog-api-key" alone; a relay gets it twice. The
// image edit decides by Google's API domain in the base, the locator by the exact host.
TEST(AIFormats, GeminiKeyHeaders)
{
    struct Case {
        const char *base;
        bool editBearer, locatorBearer;
    };
    // The third row tells the two rules apart: its host lies under Google's API domain, so the
    // edit omits the bearer header, but it is not the exact host, so the locator sends it.
    const Case cases[] = {
        {"https://generativelanguage.googleapis.com", false, false},
        {"https://generativelanguage.googleapis.com/", false, false},
        {"https://eu-generativelanguage.googleapis.com", false, true},
        {"https://relay.example/gemini", true, true},
    };
    for (const Case &c : cases) {
        const QString base = QString::fromLatin1(c.base);
        // The edit request takes a base that has been normalized first, whereas designRequest
        // below is given it as typed, trailing slash included.
        const QNetworkRequest edit = GeminiClient::editRequest(
            normalizedBase(base), QStringLiteral("k-123"), QStringLiteral("m"));
        EXPECT_EQ(edit.rawHeader("x-goog-api-key"), "k-123") << c.base;
        EXPECT_EQ(edit.hasRawHeader("Authorization"), c.editBearer) << c.base;
        if (c.editBearer) {
            EXPECT_EQ(edit.rawHeader("Authorization"), "Bearer k-123");
        }

        const QNetworkRequest locate =
            designRequest({AIProvider::gemini, QStringLiteral("k-123"), base, QStringLiteral("m")});
        EXPECT_EQ(locate.rawHeader("x-goog-api-key"), "k-123") << c.base;
        EXPECT_EQ(locate.hasRawHeader("Authorization"), c.locatorBearer) << c.base;
        EXPECT_TRUE(
            locate.url().path().endsWith(QStringLiteral("/v1beta/models/m:generateContent")));
    }

    EXPECT_EQ(GeminiClient::apiHost(), QStringLiteral("generativelanguage.googleapis.com"));
    EXPECT_FALSE(GeminiClient::sendsAuthorization(
        QStringLiteral("https://generativelanguage.googleapis.com")));
    EXPECT_FALSE(GeminiClient::sendsAuthorization(QStringLiteral("https://eu.googleapis.com/x")));
    EXPECT_TRUE(GeminiClient::sendsAuthorization(QStringLiteral("https://relay.example")));
    // An empty base does not name Google's domain, so it is treated like a relay.
    EXPECT_TRUE(GeminiClient::sendsAuthorization(QString()));
}
