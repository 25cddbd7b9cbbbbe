#pragma once

#include <QCoroTask>
#include <QObject>

#include <utility>

namespace vistrel {

// Starts a coroutine from code that is no coroutine itself (a slot, a handler, a start
// function), the one way this program does so. The task runs on by itself; when it ends,
// `done` gets what it returned (nothing for a task without a result) on the context's thread,
// unless the context is gone by then.
template <typename T, typename Context, typename Done>
void launch(QCoro::Task<T> &&task, Context *context, Done done)
{
    QCoro::connect(std::move(task), context, std::move(done));
}

// A coroutine whose end nobody waits for: it runs on by itself and frees itself when it ends.
// It must hold whatever it needs itself (weakly, where that can go away while it waits).
template <typename T> void launch(QCoro::Task<T> &&task)
{
    [[maybe_unused]] const QCoro::Task<T> running = std::move(task);
}

} // namespace vistrel
