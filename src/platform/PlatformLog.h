#pragma once

#include <QString>

#include <functional>

namespace vistrel {

// Where the platform layer reports what goes wrong below the program (a lost X connection, a
// key that could not be grabbed again). The program gives its diagnostic log at start-up;
// until then the lines are dropped. Callable from any thread.
using PlatformLogSink = std::function<void(const QString &line)>;

void setPlatformLogSink(PlatformLogSink sink);
void platformLog(const QString &line);

} // namespace vistrel
