// The XML document that holds an items assessment: the same items, in the
// same order, as elements with the item's own name and the value's text.
// Items and document must group alike.
#ifndef TOVREL_TESTS_SUPPORT_ITEMS_DOCUMENT_H
#define TOVREL_TESTS_SUPPORT_ITEMS_DOCUMENT_H

#include <string>

#include "items.h"
#include "record.h"

namespace tovrel::test {

// Values must be printable ASCII and tabs: blanks and tabs become character
// references (the parser condenses plain white space), markup characters
// entities. A name that is no item is kept as the element's name, and must
// be a valid one.
inline std::string EquivalentDocument(const ItemList& items) {
  std::string doc = "<ASSESSMENT>";
  for (const auto& [name, value] : items) {
    const ItemRow* row = FindItemIgnoringCase(name);
    const std::string element = row != nullptr ? row->name : name;
    doc += "<" + element + ">";
    for (char c : value) {
      switch (c) {
        case ' ': doc += "&#32;"; break;
        case '\t': doc += "&#9;"; break;
        case '<': doc += "&lt;"; break;
        case '>': doc += "&gt;"; break;
        case '&': doc += "&amp;"; break;
        default: doc += c;
      }
    }
    doc += "</" + element + ">";
  }
  return doc + "</ASSESSMENT>";
}

}  // namespace tovrel::test

#endif
