#pragma once

#include "platform/DesktopLauncher.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

namespace vistrel::test {

// Stands in for the desktop in every test program (installed by the tests' main): what the
// program would have started or shown is noted here, and nothing outside runs. A test of the
// real starting puts DesktopLauncher::system() back for its own stand-in programs
// (UseRealLauncher).
class LaunchRecorder final : public DesktopLauncher {
public:
    struct Call {
        QString kind;   // "start" or "reveal"
        QString target; // the program, or the file to show
        QStringList arguments;
        bool operator==(const Call &) const = default;
        friend void PrintTo(const Call &call, std::ostream *out)
        {
            *out << call.kind.toStdString() << " " << call.target.toStdString();
            for (const QString &argument : call.arguments)
                *out << " [" << argument.toStdString() << "]";
        }
    };

    QString start(const QString &program, const QStringList &arguments, const QString &,
                  Failed) override
    {
        calls.append({QStringLiteral("start"), program, arguments});
        return {};
    }

    void reveal(const QString &file, Failed) override
    {
        calls.append({QStringLiteral("reveal"), file, {}});
    }

    QList<Call> calls;
};

// The stand-in of this test program.
LaunchRecorder &launches();

// For the life of a test: the real launcher, for stand-in programs the test wrote itself.
struct UseRealLauncher {
    UseRealLauncher() { DesktopLauncher::setShared(nullptr); }
    ~UseRealLauncher() { DesktopLauncher::setShared(&launches()); }
    UseRealLauncher(const UseRealLauncher &) = delete;
    UseRealLauncher &operator=(const UseRealLauncher &) = delete;
};

} // namespace vistrel::test
