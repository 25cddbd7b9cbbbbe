#pragma once

#include <QString>

namespace vistrel {

// The folder in which a dialog that picks an image file starts: the screenshots folder, else
// the Pictures folder, else the home folder, the first of them that exists. Never a folder
// that is missing: a file dialog would come up in its parent with the folder's name typed in
// as the file name.
QString imagePickFolder();

} // namespace vistrel
