#include "output/ConfirmedOutput.h"

#include "core/Coroutines.h"
#include "core/Localization.h"
#include "output/Output.h"
#include "output/Toast.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vistrel {

void copyConfirmed(const QImage &image, qreal scale)
{
    Output::copy(image, scale);
    Toast::show(L(QStringLiteral("已复制")));
}

void saveConfirmed(const QImage &image, std::function<void()> done)
{
    // The confirmation belongs to the application, not to the window that asked: it still
    // comes when that window was closed while the file was written.
    launch(Output::save(image), qApp, [done = std::move(done)](const std::optional<QString> &path) {
        if (path)
            Toast::show(LF(QStringLiteral("已保存：%@"), {QFileInfo(*path).fileName()}));
        if (done)
            done();
    });
}

} // namespace vistrel
