#pragma once

#include <QString>

#include <cstdint>

namespace vistrel::record {

// A recording is written as fragments behind an empty index ('ftyp', 'moov', then a 'moof'
// with its 'mdat' for every fragment). A write that failed half way (a full disk, a
// file-size limit) leaves the file cut off inside a fragment; everything before that
// fragment is still a playable video.

// The length of the file up to the end of its last whole fragment; 0 when it holds no whole
// fragment (or is no such file). Blocking: off the main thread.
std::int64_t wholeFragmentsLength(const QString &path);

// Cuts the file after its last whole fragment. False, with the reason, when it holds none or
// cannot be cut. Needs no free space. Blocking: off the main thread.
bool keepWholeFragments(const QString &path, QString *error);

} // namespace vistrel::record
