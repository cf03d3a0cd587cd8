// Items against their conversions: an item list drawn from the input must
// group as the XML document and the record that the conversions write for it
// (repeats, filled codes and all), and the JSON object reader must take any
// bytes without fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "items.h"
#include "item_form.h"
#include "record.h"
#include "result.h"

namespace {

// Value characters: printable ASCII and tab, which a document can carry.
char ValueChar(uint8_t b) { return b % 96 == 95 ? '\t' : static_cast<char>(0x20 + b % 95); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The JSON reader on the raw bytes.
  tovrel::ItemList parsed;
  std::string error;
  tovrel::ReadItemsJson(std::string_view(reinterpret_cast<const char*>(data), size), parsed, error);

  // An item list: each pair is a selector byte, a length byte and the value.
  tovrel::ItemList items;
  size_t i = 0;
  while (i + 2 <= size && items.size() < 200) {
    const uint8_t selector = data[i], length = data[i + 1];
    i += 2;
    std::string name;
    if (selector < 240) {
      name = iTems[selector % kItemCount].name;
      if (selector & 0x80) {  // any case
        for (char& c : name) c = static_cast<char>(c | 0x20);
      }
    } else {
      name = selector & 1 ? "NOT_AN_ITEM" : "R24Z";
    }
    std::string value;
    for (size_t k = 0; k < length && i < size; ++k, ++i) value += ValueChar(data[i]);
    items.emplace_back(name, value);
  }
  tovrel::Result fromItems, fromXml, fromRecord;
  tovrel::GroupItems(items, fromItems);
  tovrel::GroupXmlText(tovrel::ItemsXml(items), fromXml);
  tovrel::GroupRecord(tovrel::ItemsRecord(items), fromRecord);
  for (const tovrel::Result* other : {&fromXml, &fromRecord}) {
    const tovrel::Outputs& a = fromItems.out;
    const tovrel::Outputs& b = other->out;
    // Field by field: the struct's padding holds nothing to compare.
    if (fromItems.status != other->status || fromItems.grouped != other->grouped ||
        std::strcmp(a.cmg, b.cmg) != 0 || a.errorCode != b.errorCode ||
        std::strcmp(a.motorScore, b.motorScore) != 0 || a.cogScore != b.cogScore ||
        a.age != b.age || std::strcmp(a.grouperVersion, b.grouperVersion) != 0 ||
        std::strcmp(a.programVersion, b.programVersion) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
