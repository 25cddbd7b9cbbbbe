#include "platform/Relaunch.h"

#include <QProcess>

namespace vistrel {

QStringList relaunchArguments(const QString &program, qint64 waitFor)
{
    // $0 is the program and $1 the old process; both arrive as arguments, quoted where used.
    const QString command = QStringLiteral(
        "sleep 1; i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 50 ]; do sleep 0.2; "
        "i=$((i+1)); done; exec \"$0\"");
    return {QStringLiteral("-c"), command, program, QString::number(waitFor)};
}

QString startRelaunch(const QString &program, qint64 waitFor)
{
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments(relaunchArguments(program, waitFor));
    shell.setStandardInputFile(QProcess::nullDevice());
    if (!shell.startDetached())
        return shell.errorString();
    return {};
}

} // namespace vistrel
