#pragma once

#include <QString>

namespace vistrel {

// An error the program raises itself: a domain, a code and a description for the user.
// Domain "Vistrel": code 1 = no display could be captured, code 2 = the recording writer
// failed.
struct AppError {
    QString domain;
    int code = 0;
    QString description; // already in the interface language

    static constexpr int displayNotFound = 1;
    static constexpr int recordingWriterFailed = 2;

    static AppError vistrel(int code, const QString &description)
    {
        return {QStringLiteral("Vistrel"), code, description};
    }
};

} // namespace vistrel
