#pragma once

#include "ai/AICancel.h"
#include "ai/AIConfiguration.h"
#include "ai/AIError.h"
#include "core/AppLanguage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The design-element locator: asks the Gemini service where the editable elements of a
// poster or slide are (titles, logos, decorations), for the layer split.
namespace vistrel::AIClient {

// One located element, as the service writes it (the names are its JSON keys).
struct DesignElement {
    QString name;      // a short layer name in the interface language
    QString kind;      // "text" or "object", as asked; not checked
    QList<int> box_2d; // ymin, xmin, ymax, xmax in thousandths from the top left; not checked

    bool operator==(const DesignElement &) const = default;
};

// The most elements one reply may give.
inline constexpr qsizetype maxDesignElements = 8;

// The layer-name hint of the instruction, so the service names the layers in the interface
// language (Chinese unless it is English or Japanese).
QString designNameHint(AppLanguage language);

// The fixed English instruction with the name hint in its place. It goes to the service as
// it stands; it is not localized.
QString designInstruction(const QString &nameHint);

// The request address: base without one trailing "/", then the Gemini generate path.
QString designAddress(const QString &base, const QString &model);

// The request (before its body): the key in "x-goog-api-key", and as a bearer token unless
// the host is exactly the public Gemini API host. Throws AIError as AIClient::request().
QNetworkRequest designRequest(const Configuration &config);

// The JSON body: the instruction and the PNG inline, text answers only.
QByteArray designBody(const QString &instruction, const QByteArray &png);

// The elements of a reply: the answer's text parts (thoughts left out) joined, cut from the
// first "{" to the last "}", decoded strictly (every element needs text "name" and "kind"
// and integer "box_2d"), at most maxDesignElements of them. Nothing when any of that fails.
std::optional<QList<DesignElement>> readDesignReply(const QJsonObject &reply);

// Locates up to eight design elements of png (sent as it is; callers shrink it first) with
// config's Gemini service. Fails at once, sending nothing, for any other provider. Main
// thread.
QCoro::Task<QList<DesignElement>> designElements(QByteArray png, Configuration config,
                                                 AICancel cancel = {});

} // namespace vistrel::AIClient
