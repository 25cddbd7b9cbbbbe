#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vistrel {

// The one error of every AI feature (the clients, the AI window, the layer split). Its
// message is shown to the user as it stands: a localized text made by the program, a
// service's own message, or the network layer's description of a transport failure. It
// never contains an API key.
//
// A request that was cancelled ends with kind() == cancelled; callers show nothing for it.
class AIError : public std::exception {
public:
    enum class Kind { service, transport, cancelled };

    // Messages longer than maxMessageLength characters are cut (with "…"), and line
    // breaks become spaces.
    explicit AIError(QString message, Kind kind = Kind::service);
    static constexpr qsizetype maxMessageLength = 400;
    static AIError cancelled();

    const QString &message() const { return message_; }
    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::cancelled; }

    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    Kind kind_;
    QByteArray utf8_;
};

} // namespace vistrel
