// Internal to the XML input: item elements by name, and writing an item's
// text into the working record. Shared by the parser's reader and the
// plain-document reader so both write alike.
#ifndef TOVREL_XMLINPUT_XML_ITEMS_H
#define TOVREL_XMLINPUT_XML_ITEMS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tovrel.h"
#include "xml_record.h"

namespace tovrel {

// The item row named `name`, or null. Where two rows share a name the first
// wins.
const ItemRow* FindItem(std::string_view name);

// Writes `text` (at most `size` bytes, up to its first NUL) from the item's
// position on. A text that would run past the last blank position is cut
// there, so the "%" and the terminator always survive.
void WriteItem(WorkingRecord& record, const char* text, size_t size, int32_t position);

}  // namespace tovrel

#endif
