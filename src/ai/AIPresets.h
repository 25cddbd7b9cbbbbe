#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The fixed texts of the AI image-edit features, in the interface language of the process,
// and the expansion of one request into the titled prompts that are sent one after another.
// Built once on first use; callable from any thread.
namespace vistrel::AIPresets {

struct Preset {
    QString title;
    QString prompt;
};

// One prompt to send, titled for the list of results.
struct Request {
    QString title;
    QString prompt;
};

// The sentence asking the service to keep every text of the screenshot unchanged.
const QString &keep();

// The four preset effects: "精美背景", "做成封面", "更清晰", "设备展示".
const QList<Preset> &items();

// The room-renovation prompt and its four styles.
const QString &room();
const QStringList &roomStyles();

// The prompt as the prompt box shows it: without the keep sentence, trimmed.
QString display(const QString &prompt);

// The requests of one run. In room mode one per style (at most four) with the style
// woven into the prompt; otherwise count variants of the prompt, where a preset's prompt
// gets the keep sentence and several variants each ask for a distinct design.
QList<Request> requests(const QString &prompt, int count, bool roomMode);

} // namespace vistrel::AIPresets
