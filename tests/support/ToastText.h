#pragma once

#include "output/Toast.h"

#include <QString>
#include <QWidget>

namespace vistrel::test {

// The message of the toast on screen (its window title); empty when none is shown.
inline QString toastText()
{
    const QWidget *toast = Toast::current();
    return toast ? toast->windowTitle() : QString();
}

} // namespace vistrel::test
