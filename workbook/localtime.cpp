#include "workbook/localtime.h"

namespace tabulon {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// No zone has ever been 16 hours or more away from UTC, so every instant that
// reads as a given wall time lies within kReach of it; and no zone has changed
// its offset twice within 2 * kReach, so at most one change lies among them.
constexpr int64_t kReach = 16 * 3600;

bool offsetOfWall(int64_t wallSeconds, int32_t& offset) {
  int32_t before = 0, after = 0;
  if (!localUtcOffsetOfInstant(wallSeconds - kReach, before) ||
      !localUtcOffsetOfInstant(wallSeconds + kReach, after)) {
    return false;
  }
  if (before == after) {
    offset = before;
    return true;
  }
  // Read with the offset before the change, the wall time is an instant still
  // before it: the usual case before a change, and the first occurrence of a
  // repeated hour.
  int32_t found = 0;
  if (!localUtcOffsetOfInstant(wallSeconds - before, found)) return false;
  if (found == before) {
    offset = before;
    return true;
  }
  // Read with the offset after it, an instant after it; when neither reading
  // holds, the clock skipped the wall time and the earlier offset stays.
  if (!localUtcOffsetOfInstant(wallSeconds - after, found)) return false;
  offset = found == after ? after : before;
  return true;
}

}  // namespace

int32_t localUtcOffsetAt(int64_t wallSeconds) {
  int32_t offset = 0;
  if (offsetOfWall(wallSeconds, offset) || localUtcOffsetOfInstant(0, offset)) return offset;
  return 0;
}

bool localUtcOffsetSteady(int64_t firstWall, int64_t lastWall, int32_t& offset) {
  // The offset o of the interval is the one for which the instant firstWall - o
  // has offset o itself; two steps find it unless a change lies right there.
  int32_t guess = 0, found = 0;
  if (!localUtcOffsetOfInstant(firstWall, guess) ||
      !localUtcOffsetOfInstant(firstWall - guess, found)) {
    return false;
  }
  if (found != guess) {
    guess = found;
    if (!localUtcOffsetOfInstant(firstWall - guess, found) || found != guess) return false;
  }
  // A change within a day of the interval could make some of its wall times
  // repeated or skipped; those days are left to localUtcOffsetAt.
  int32_t before = 0, last = 0, after = 0;
  if (!localUtcOffsetOfInstant(firstWall - guess - kSecondsPerDay, before) ||
      !localUtcOffsetOfInstant(lastWall - guess, last) ||
      !localUtcOffsetOfInstant(lastWall - guess + kSecondsPerDay, after)) {
    return false;
  }
  if (before != guess || last != guess || after != guess) return false;
  offset = guess;
  return true;
}

}  // namespace tabulon
