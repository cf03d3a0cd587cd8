#include "versions.h"

#include <limits>

namespace tovrel {

const VersionRow kVersions[kVersionCount] = {
    {"2.40", 20100701, 20100930},
    {"2.50", 20101001, 20110930},
    {"2.60", 20111001, 20140930},
    {"2.70", 20141001, 20150930},
    {"2.82", 20151001, 20160930},
    {"2.90", 20161001, 20170930},
    {"3.00", 20171001, 20180930},
    {"3.10", 20181001, 20190930},
    // "4.00" is open-ended: any date after 20191000.
    {"4.00", 20191001, std::numeric_limits<int32_t>::max()},
};

Version SelectVersion(int32_t dischargeDate) {
  // The ranges run in date order without overlap, so only the last one
  // starting on or before the date can hold it. Counted without a branch per
  // range: the version a record has is anyone's guess.
  int started = 0;
  for (int v = 0; v < kVersionCount; ++v) started += dischargeDate >= kVersions[v].from ? 1 : 0;
  if (started == 0 || dischargeDate > kVersions[started - 1].to) return kNoVersion;
  return static_cast<Version>(started - 1);
}

}  // namespace tovrel
