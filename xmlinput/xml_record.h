// Internal to the XML input: building the working record from a document
// without grouping it.
#ifndef TOVREL_XMLINPUT_XML_RECORD_H
#define TOVREL_XMLINPUT_XML_RECORD_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"

namespace tovrel {

// Reset `record`, then read the document and write every item element's text
// into it. Returns 0, or 99 with the failure line (newline included) in
// `message`; `message` is cleared on success.
//
// `notes`, when given, gets the name of each element of the assessment that
// is no item (such elements are ignored) and each item whose text is longer
// than its field (it runs on into the fields after it), in document order.
int BuildRecordFromXmlText(const char* xmlText, WorkingRecord& record,
                           std::string& message, ItemNotes* notes = nullptr);
// The same for a document of `document.size()` bytes; a NUL among them
// makes the document unusable.
int BuildRecordFromXmlBytes(std::string_view document, WorkingRecord& record,
                            std::string& message, ItemNotes* notes = nullptr);
// As BuildRecordFromXmlBytes, but always through the parser: the reference
// the plain-document reader is checked against.
int ParseRecordFromXmlBytes(std::string_view document, WorkingRecord& record,
                            std::string& message, ItemNotes* notes = nullptr);
int BuildRecordFromXmlFile(const char* fileName, WorkingRecord& record,
                           std::string& message, ItemNotes* notes = nullptr);

}  // namespace tovrel

#endif
