// Internal to the XML input: a reader for the plain form nearly every
// assessment document takes, which spares it the parser's tree.
#ifndef TOVREL_XMLINPUT_XML_PLAIN_H
#define TOVREL_XMLINPUT_XML_PLAIN_H

#include <string>
#include <string_view>
#include <vector>

#include "xml_record.h"

namespace tovrel {

// Reads `document` when it has the plain form: ASCII text; an optional
// "<?xml ...?>" declaration with version, encoding and standalone only;
// comments; and one ASSESSMENT element without attributes that holds only
// comments and item elements without attributes, each empty or holding
// text with the predefined entities and character references from 1 to
// 127. True when it read the whole document: `record` then holds exactly
// what the parser's reading writes into a reset record. False for anything
// else, and `record` must then be reset before the parser reads it.
// `notes`, when given, gets the elements that are no item and the texts
// that run on (only when the whole document was read).
bool ReadPlainDocument(std::string_view document, WorkingRecord& record,
                       ItemNotes* notes = nullptr);

}  // namespace tovrel

#endif
