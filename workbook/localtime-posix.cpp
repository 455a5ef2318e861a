#include "workbook/localtime.h"

#include <time.h>

namespace tabulon {

void loadLocalZone() { tzset(); }

// localtime_r uses the zone tzset loaded and, unlike mktime, keeps nothing
// from one call to the next.
bool localUtcOffsetOfInstant(int64_t instant, int32_t& offset) {
  const time_t t = static_cast<time_t>(instant);
  struct tm fields;
  if (localtime_r(&t, &fields) == nullptr) return false;
  offset = static_cast<int32_t>(fields.tm_gmtoff);
  return true;
}

}  // namespace tabulon
