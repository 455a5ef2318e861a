#include "workbook/localtime.h"

#include <time.h>

#include <algorithm>

namespace tabulon {

namespace {

// The C runtime converts the instants from 1970-01-01 00:00:00 UTC up to the
// end of the year 3000 (two days less, so that the local time stays inside
// that year east of UTC too); an instant outside takes the offset at the
// nearer end.
constexpr int64_t kFirstInstant = 0;
constexpr int64_t kLastInstant = 32535043200;  // 3000-12-30 00:00:00 UTC

}  // namespace

void loadLocalZone() { _tzset(); }

// _localtime64_s applies the zone _tzset loaded and, unlike _mktime64, keeps
// nothing from one call to the next. The offset is how far its broken-down
// time lies from the UTC one of the same instant.
bool localUtcOffsetOfInstant(int64_t instant, int32_t& offset) {
  const __time64_t t = static_cast<__time64_t>(std::clamp(instant, kFirstInstant, kLastInstant));
  struct tm local, utc;
  if (_localtime64_s(&local, &t) != 0 || _gmtime64_s(&utc, &t) != 0) return false;
  int32_t days = local.tm_yday - utc.tm_yday;  // -1, 0 or 1 within a year
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  offset = ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
           local.tm_sec - utc.tm_sec;
  return true;
}

}  // namespace tabulon
