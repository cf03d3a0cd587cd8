// Why an assessment got its result, in sentences for a person at a form:
// each check with what it compared, each item with its name, rating and
// what it counted, the partition row with its bands in points and years,
// and the comorbidity codes, the one that decided and those skipped, with
// why. The same grouping trace as every explain output.
#ifndef TOVREL_RESULTS_EXPLAIN_READABLE_H
#define TOVREL_RESULTS_EXPLAIN_READABLE_H

#include <string>

#include "explain.h"

namespace tovrel {

// One JSON object, no newline:
//   "result": the group row (AppendJson, no "file"/"line"), with the failure
//     line of an unreadable document as its "message";
//   "sections": [{"id","title","lines":[{"text","state","item"}]}], in the
//     order input, version, checks, items, partition, tier, result (those
//     that apply); "state" is passed, failed, info or warning; "item" names
//     the item a line is about, or null. Each warning of the result stands
//     as a warning line in the section it concerns.
// Values from the input are escaped as AppendEscapedBytes writes them.
void AppendExplanationReadableJson(std::string& out, const Explanation& explanation);

}  // namespace tovrel

#endif
