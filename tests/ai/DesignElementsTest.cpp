/*
 * Checks how an image is sent to Gemini to have its visual elements located, and how the reply
 * becomes a list of DesignElement. The helpers build replies in the service's JSON shape, which go
 * either straight into readDesignReply() or through a local HTTP server to designElements(). The
 * first way covers the decoding rules, the second the URL, headers, body and error messages. A
 * reply that cannot be decoded gives no value, which is different from a valid reply with an empty
 * list.
 */
#include "AITestSupport.h"
#include "support/TestHttpServer.h"

#include "ai/DesignElements.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::AIClient;
using test::TestHttpServer;

namespace {

// A Gemini reply whose answer consists of the given text parts.
QJsonObject answer(const QJsonArray &parts)
{
    // The nesting is candidates[0].content.parts, with a single candidate.
    return QJsonObject{
        {"candidates", QJsonArray{QJsonObject{{"content", QJsonObject{{"parts", parts}}}}}}};
}

QJsonObject textAnswer(const QString &text)
{
    return answer(QJsonArray{QJsonObject{{"text", text}}});
}

// Layer i gets the box [i, 0, i + 10, 1000], so each layer can be told from its neighbours: layer
// 7 is "层7" with [7, 0, 17, 1000]. A count of 0 gives a valid document with an empty layers array.
QString layers(int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(QStringLiteral(R"({"name":"层%1","kind":"text","box_2d":[%1,0,%2,1000]})")
                         .arg(i)
                         .arg(i + 10));
    return QStringLiteral(R"({"layers":[%1]})").arg(items.join(QLatin1Char(',')));
}

// The fields are filled by position: provider, key, base, model. The model name ends up in the
// request path that RequestToTheService expects.
Configuration gemini(const QString &base)
{
    return {AIProvider::gemini, QStringLiteral("test-key-123"), base,
            QStringLiteral("gemini-3.1-flash-image")};
}

} // namespace

TEST(DesignElements, InstructionText)
{
    const QString hint = designNameHint(AppLanguage::ja);
    EXPECT_EQ(hint, QStringLiteral("短い日本語のレイヤー名"));
    EXPECT_EQ(designNameHint(AppLanguage::en), QStringLiteral("short English layer name"));
    EXPECT_EQ(designNameHint(AppLanguage::zh), QStringLiteral("简短中文图层名称"));

    const QString instruction = designInstruction(hint);
    const qsizetype at = instruction.indexOf(hint);
    // The instruction is fixed text around the hint: 86 UTF-16 units before it and 385 after.
    // These two numbers pin its length without repeating it here, so a change of wording that
    // alters the length has to update them.
    EXPECT_EQ(at, 86);
    EXPECT_EQ(instruction.size() - at - hint.size(), 385);
    EXPECT_TRUE(instruction.startsWith(QStringLiteral("Locate editable visual elements")));
    EXPECT_TRUE(instruction.contains(QStringLiteral("integers 0\u20131000 from the top left")));
    EXPECT_TRUE(instruction.endsWith(QStringLiteral("Do not redraw or export images.")));
}

TEST(DesignElements, RepliesAreDecodedStrictly)
{
    // The second layer holds two things that must be tolerated: 4.0, which counts as the integer
    // 4, and an unknown key, which is ignored.
    const QString two =
        QStringLiteral(R"({"layers":[{"name":"标题","kind":"text","box_2d":[10,20,30,40]},)"
                       R"({"name":"Logo","kind":"object","box_2d":[1,2,3,4.0],"extra":1}]})");
    const QList<DesignElement> expected{
        {QStringLiteral("标题"), QStringLiteral("text"), {10, 20, 30, 40}},
        {QStringLiteral("Logo"), QStringLiteral("object"), {1, 2, 3, 4}}};

    // A case that decodes must give exactly the two elements of `expected`, so its reply has to
    // carry the document `two` in some wrapping.
    struct Case {
        const char *name;
        QJsonObject reply;
        bool decodes;
    };
    // Text parts are joined before parsing: the cut after 40 characters falls inside the key
    // "box_2d", so neither half is JSON alone. A part whose thought is the Boolean true is left
    // out, or its braces would be taken for the document's. In the failing cases with a single bad
    // element the whole reply gives no value, not an empty list.
    const Case cases[] = {
        {"bare document", textAnswer(two), true},
        {"fenced after a sentence",
         textAnswer(QStringLiteral("Here are the layers:\n```json\n") + two +
                    QStringLiteral("\n```\nDone.")),
         true},
        {"thought with braces first",
         answer(QJsonArray{QJsonObject{{"text", "I think {maybe} this"}, {"thought", true}},
                           QJsonObject{{"text", two}}}),
         true},
        {"split over two parts",
         answer(
             QJsonArray{QJsonObject{{"text", two.left(40)}}, QJsonObject{{"text", two.mid(40)}}}),
         true},
        {"thought marked by a text, not a Boolean",
         answer(QJsonArray{QJsonObject{{"text", "{"}, {"thought", "true"}},
                           QJsonObject{{"text", two}}}),
         false},
        {"no candidates", QJsonObject{{"candidates", QJsonArray()}}, false},
        {"no braces", textAnswer(QStringLiteral("nothing here")), false},
        {"braces reversed", textAnswer(QStringLiteral("} {")), false},
        {"element without kind",
         textAnswer(QStringLiteral(R"({"layers":[{"name":"a","box_2d":[1,2,3,4]}]})")), false},
        {"box with a fraction",
         textAnswer(QStringLiteral(R"({"layers":[{"name":"a","kind":"text","box_2d":[1.5]}]})")),
         false},
        {"box with a text",
         textAnswer(QStringLiteral(R"({"layers":[{"name":"a","kind":"text","box_2d":["1"]}]})")),
         false},
        {"layers missing", textAnswer(QStringLiteral(R"({"items":[]})")), false},
        {"not JSON between the braces", textAnswer(QStringLiteral("{layers: none}")), false},
    };
    for (const Case &c : cases) {
        const auto elements = readDesignReply(c.reply);
        EXPECT_EQ(elements.has_value(), c.decodes) << c.name;
        // EXPECT_EQ above does not stop the test, so the optional is checked again before it is
        // dereferenced.
        if (c.decodes && elements) {
            EXPECT_EQ(*elements, expected) << c.name;
        }
    }

    // No more than eight elements are kept, the first ones in the order of the reply: of layers 0
    // to 11, layer 7 is the last.
    const auto twelve = readDesignReply(textAnswer(layers(12)));
    ASSERT_TRUE(twelve);
    ASSERT_EQ(twelve->size(), 8);
    EXPECT_EQ(twelve->first().name, QStringLiteral("层0"));
    EXPECT_EQ(twelve->last().name, QStringLiteral("层7"));
    EXPECT_EQ(twelve->last().box_2d, QList<int>({7, 0, 17, 1000}));

    const auto none = readDesignReply(textAnswer(layers(0)));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(DesignElements, RequestToTheService)
{
    // The reply combines a thought containing braces, a code fence and twelve layers, so the 8
    // elements expected below show that the decoding rules also hold on the way through the
    // network.
    TestHttpServer server([](const TestHttpServer::Request &) {
        const QJsonObject reply =
            answer(QJsonArray{QJsonObject{{"text", "thinking {about it}"}, {"thought", true}},
                              QJsonObject{{"text", QStringLiteral("```json\n") + layers(12) +
                                                       QStringLiteral("\n```")}}});
        return TestHttpServer::json(QJsonDocument(reply).toJson());
    });
    const QByteArray png = test::makePng(300, 200);

    struct Case {
        QString base;
        const char *path;
    };
    // At most one slash at the end of the base is absorbed. "/relay//" therefore keeps one of its
    // two, and with the slash before v1beta the path has "/relay//v1beta".
    const Case cases[] = {
        {server.base(), "/v1beta/models/gemini-3.1-flash-image:generateContent"},
        {server.base() + "/", "/v1beta/models/gemini-3.1-flash-image:generateContent"},
        {server.base() + "/relay//",
         "/relay//v1beta/models/gemini-3.1-flash-image:generateContent"},
    };
    for (const Case &c : cases) {
        // The server goes on collecting requests across the cases, so each case counts from here.
        const qsizetype before = server.requests().size();
        const auto outcome = test::await(designElements(png, gemini(c.base)));
        ASSERT_TRUE(outcome.finished);
        ASSERT_TRUE(outcome.value) << outcome.message().toStdString();
        EXPECT_EQ(outcome.value->size(), 8);
        ASSERT_EQ(server.requests().size(), before + 1);
        const TestHttpServer::Request &request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        // A host that is not the public endpoint (here a relay on this machine) gets both.
        EXPECT_EQ(request.header("x-goog-api-key"), "test-key-123");
        EXPECT_EQ(request.header("Authorization"), "Bearer test-key-123");
        EXPECT_EQ(request.header("Content-Type"), "application/json");

        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonArray contents = body["contents"].toArray();
        ASSERT_EQ(contents.size(), 1);
        EXPECT_FALSE(contents[0].toObject().contains("role"));
        const QJsonArray parts = contents[0].toObject()["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[0].toObject()["text"].toString().startsWith("Locate editable"));
        const QJsonObject inlineData = parts[1].toObject()["inlineData"].toObject();
        EXPECT_EQ(inlineData["mimeType"].toString(), "image/png");
        // The decoded data must equal the PNG byte for byte: an image of this size is passed on
        // without being scaled or encoded again.
        EXPECT_EQ(QByteArray::fromBase64(inlineData["data"].toString().toLatin1()), png);
        // The whole object is compared, so an additional generation setting would fail here too.
        EXPECT_EQ(body["generationConfig"].toObject(),
                  (QJsonObject{{"responseModalities", QJsonArray{"TEXT"}}}));
    }
}

// The layer names are asked for in the interface language.
TEST(DesignElements, NameHintFollowsTheInterfaceLanguage)
{
    TestHttpServer server([](const TestHttpServer::Request &) {
        return TestHttpServer::json(QJsonDocument(textAnswer(layers(1))).toJson());
    });
    for (const AppLanguage language : {AppLanguage::ja, AppLanguage::en, AppLanguage::zh}) {
        AppLanguages::setCurrentForTesting(language);
        const auto outcome =
            test::await(designElements(test::makePng(4, 4), gemini(server.base())));
        // Reset before the first ASSERT, which returns from the test on failure and would leave
        // the other tests of this binary in the wrong language. The check at the end passes the
        // language explicitly, so the reset does not affect it.
        AppLanguages::setCurrentForTesting(AppLanguage::zh);
        ASSERT_TRUE(outcome.value) << outcome.message().toStdString();
        const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
        const QString text = body["contents"][0]["parts"][0]["text"].toString();
        EXPECT_EQ(text, designInstruction(designNameHint(language)));
    }
}

TEST(DesignElements, Failures)
{
    TestHttpServer server;
    const QByteArray png = test::makePng(10, 10);

    // Only the provider differs; the base still points at the server, so a request sent by mistake
    // would show in the count at the end.
    Configuration qwen = gemini(server.base());
    qwen.provider = AIProvider::qwen;
    const auto wrongProvider = test::await(designElements(png, qwen));
    EXPECT_EQ(wrongProvider.message(),
              QStringLiteral("设计元素拆分目前需要在 AI 设置中选用 Gemini"));

    // The HTTP exchange succeeds, but the answer has no braces and so no layers; the message
    // suggests another way to split instead of reporting a service error.
    server.setHandler([](const TestHttpServer::Request &) {
        return TestHttpServer::json(QJsonDocument(textAnswer("I see a poster.")).toJson());
    });
    const auto unusable = test::await(designElements(png, gemini(server.base())));
    EXPECT_EQ(unusable.message(),
              QStringLiteral("Gemini 没有返回可用的元素位置，可改用按前景拆分"));

    // For an error status the message combines the HTTP code with the text from error.message in
    // the body.
    server.setHandler([](const TestHttpServer::Request &) {
        return TestHttpServer::json(R"({"error":{"message":"API key not valid"}})", 400);
    });
    const auto rejected = test::await(designElements(png, gemini(server.base())));
    EXPECT_EQ(rejected.message(), QStringLiteral("接口返回 400：API key not valid"));
    EXPECT_EQ(server.requests().size(), 2); // the wrong provider sent nothing
}
