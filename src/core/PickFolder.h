#pragma once

#include <QString>
#include <QStringList>

namespace vistrel {

// The folder in which a dialog that picks an image file starts: the screenshots folder, else
// the Pictures folder, else the home folder, the first of them that exists. Never a folder
// that is missing: a file dialog would come up in its parent with the folder's name typed in
// as the file name.
QString imagePickFolder();

// The file name patterns ("*.png", …) of every image file the program reads, for the filter
// of a dialog that picks one: what Qt's readers take, and HEIC/HEIF, which the program
// writes and reads with libheif.
QStringList readableImagePatterns();

} // namespace vistrel
