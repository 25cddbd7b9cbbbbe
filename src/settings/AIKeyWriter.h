#pragma once

#include "core/AIProvider.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace vistrel {

// Writes the AI key that the user is typing into the secret store once typing pauses, so the
// store sees one write per edit rather than one per keystroke. flush() writes at once (the
// settings window calls it when it closes and before it switches the service). A write that
// fails while the store worked until then shows the toast "设置失败：%@" with the store's
// message, which never holds the key; the settings' AI page says when the store keeps failing.
class AIKeyWriter : public QObject {
    Q_OBJECT
public:
    explicit AIKeyWriter(QObject *parent = nullptr);

    // Remembers the key for the provider and restarts the pause; a pending key of another
    // provider is written first.
    void schedule(AIProvider provider, const QString &key);
    void flush();
    bool pending() const { return pending_.has_value(); }

    static constexpr int pauseMs = 600;

Q_SIGNALS:
    // After a write reached the store (error empty) or failed.
    void written(const QString &error);

private:
    struct Pending {
        AIProvider provider;
        QString key;
    };
    std::optional<Pending> pending_;
    QTimer timer_;
};

} // namespace vistrel
