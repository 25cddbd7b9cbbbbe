#pragma once

// What the files of the recording result window share: its work files and its steps off
// the main thread.

#include "core/Background.h"
#include "record/RecordResultWindow.h"

#include <QList>
#include <QString>

namespace vistrel::resultwindow {

// A fresh work file beside the recording, for a step that replaces it.
QString workFile(const QString &path);

// Puts the work file in the place of the recording in one step: the recording is never
// missing in between, and the old one stays when the move fails (the work file goes).
bool replaceWith(const QString &work, const QString &path, QString *error = nullptr);

// The windows that exist (also closed ones whose last step still runs).
QList<RecordResultWindow *> &allWindows();

} // namespace vistrel::resultwindow

namespace vistrel {

template <typename T>
void RecordResultWindow::inBackground(std::function<T()> work, std::function<void(T)> done)
{
    ++busy_;
    runThen(this, std::move(work), [this, done = std::move(done)](const T &result) {
        done(result);
        stepDone();
    });
}

} // namespace vistrel
