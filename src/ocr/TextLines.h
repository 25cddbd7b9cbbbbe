#pragma once

#include <QString>
#include <QStringList>

namespace vistrel {

// Rules for putting recognized lines back together as a reader would. A line of a printed
// page ends where the column ends, not where the sentence does; these say when two lines
// belong together and how their ends meet.

// Spaces and tabs trimmed at both ends (line breaks are kept).
QString trimmedSpacesAndTabs(const QString &text);

// Two pieces that a line break separated, joined as one text: a word that a hyphen broke at
// the end of the first is made whole again ("use-" + "ful" is "useful"), a hyphen that joins
// the parts of a compound stays ("well-" + "known", "X-" + "ray", "COVID-" + "19"); otherwise
// the pieces join with a space, or without one where a Chinese or Japanese character (or its
// punctuation) ends the one or starts the other. The pieces are taken as they are (trim
// them first).
QString joinedAcrossBreak(const QString &before, const QString &after);

// Whether the line `next` carries on the sentence that `line` leaves open: `line` does not
// end a sentence, `next` is no list item, and `next` starts in lower case, or `line` ends
// with a comma, a word broken by a hyphen or a word that never ends a sentence ("the", "of",
// "de", "la"). Separate lines (labels, list items, headings) are not continued.
bool continuesSentence(const QString &line, const QString &next);

} // namespace vistrel
