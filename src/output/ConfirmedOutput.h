#pragma once

#include <QImage>

#include <functional>

namespace vistrel {

// The copy and save of the tool windows, each confirmed with a toast.

// Output::copy, then "已复制".
void copyConfirmed(const QImage &image, qreal scale);

// Output::save into the screenshots folder, then "已保存：<file name>" once the file is
// written; a failure shows the save's own toast. Returns at once; `done` is called after
// the toast (also when the save failed).
void saveConfirmed(const QImage &image, std::function<void()> done = {});

} // namespace vistrel
