// Assessments given as item name -> value pairs: reading them from a JSON
// object, and grouping and explaining them by the items rule.
#ifndef TOVREL_RESULTS_ITEMS_H
#define TOVREL_RESULTS_ITEMS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explain.h"
#include "result.h"

namespace tovrel {

// Larger items objects are refused unread: an assessment's items take a
// few kilobytes.
constexpr size_t kItemsMaxBytes = size_t{1} << 20;
// The reason such an object is refused.
std::string ItemsTooLarge();

// (name, value) pairs in the order given; of pairs for the same item only
// the last is used.
using ItemList = std::vector<std::pair<std::string, std::string>>;

// The pairs as the items rule takes them (FillFromItems); they point into
// `items`.
std::vector<ItemValue> ItemValues(const ItemList& items);

// Reads a flat JSON object of item name -> value. A string value is its
// text; an integer (-?(0|[1-9][0-9]*)) is its text as written ("04" must be
// a string to keep its zero); null leaves the item out. A number with a
// fraction or an exponent, any other value, nesting, or malformed JSON
// gives false with a one-line reason in `error`. Bytes past ASCII in
// strings are taken as they are.
bool ReadItemsJson(std::string_view json, ItemList& items, std::string& error);

// Groups an items assessment by the items rule (FillFromItems, items_fill.h):
// as the XML document holding what that rule writes. Its warnings follow
// the grouper's: "unknown_item" for each name that is no item,
// "duplicate_item", "nul_in_value" and "value_runs_on". Explaining also
// lists the values filled (Explanation::filled).
void GroupItems(const ItemList& items, Result& result);
void ExplainItems(const ItemList& items, Explanation& explanation);

// The same for items given as a JSON object (ReadItemsJson). An object that
// cannot be read, or is larger than kItemsMaxBytes, gives status 99, not grouped, with the reason as the
// result's message (or the explanation's one step).
void GroupItemsJson(std::string_view json, Result& result);
void ExplainItemsJson(std::string_view json, Explanation& explanation);

}  // namespace tovrel

#endif
