#!/usr/bin/python3
"""Prints the table of workbook/worksheet_test.cpp's clock-change cases: for
each change, serial dates at wall times around the hour it repeats or skips,
with the text each should give, its offset taken from the tz database through
Python's zoneinfo with fold=0 (a repeated wall time reads as its first
occurrence, a skipped one keeps the offset before the change). Run it only to
change the table:  /usr/bin/python3 tools/clock_change_cases.py
"""
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

# Zone, and a UTC time within a day after the change.
CHANGES = [
    ("Europe/Berlin", datetime(2023, 3, 26, 12)),
    ("Europe/Berlin", datetime(2023, 10, 29, 12)),
    ("America/St_Johns", datetime(2023, 3, 12, 12)),
    ("America/St_Johns", datetime(2023, 11, 5, 12)),
    ("America/St_Johns", datetime(2010, 11, 7, 12)),
    ("Australia/Lord_Howe", datetime(2023, 4, 1, 18)),
    ("Australia/Lord_Howe", datetime(2023, 9, 30, 18)),
    ("America/Santiago", datetime(2023, 4, 2, 12)),
    ("America/Santiago", datetime(2023, 9, 3, 12)),
    ("Pacific/Apia", datetime(2011, 12, 30, 12)),
]

SERIAL_EPOCH = datetime(1899, 12, 30)


def offset_at(zone, utc):
    return utc.replace(tzinfo=timezone.utc).astimezone(zone).utcoffset()


def change_before(zone, utc):
    """The UTC instant of the last offset change up to utc, to the second."""
    lo, hi = utc - timedelta(days=1), utc
    assert offset_at(zone, lo) != offset_at(zone, hi)
    while hi - lo > timedelta(seconds=1):
        mid = lo + (hi - lo) // 2
        if offset_at(zone, mid) == offset_at(zone, lo):
            lo = mid
        else:
            hi = mid
    return hi


def serial(wall):
    span = wall - SERIAL_EPOCH
    text = repr(span.days + span.seconds / 86400)
    return text[:-2] if text.endswith(".0") else text


def text(zone, wall):
    minutes = int(wall.replace(tzinfo=zone, fold=0).utcoffset().total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    return f"{wall:%Y-%m-%dT%H:%M:%S}{sign}{abs(minutes) // 60:02}:{abs(minutes) % 60:02}"


for name, after in CHANGES:
    zone = ZoneInfo(name)
    at = change_before(zone, after)
    before, later = offset_at(zone, at - timedelta(seconds=1)), offset_at(zone, at)
    first, last = at + min(before, later), at + max(before, later)
    kind = "repeats" if later < before else "skips"
    end = f"{last:%H:%M}" if last.date() == first.date() else f"{last:%Y-%m-%d %H:%M}"
    print(f'    {{"{name}", "{kind} {first:%Y-%m-%d %H:%M} to {end}",')
    print("     {", end="")
    second = timedelta(seconds=1)
    walls = [first - timedelta(hours=1), first - second, first, first + (last - first) / 2,
             last - second, last, last + timedelta(hours=1)]
    cases = [f'{{"{serial(w)}", "{text(zone, w)}"}}' for w in walls]
    print(",\n      ".join(cases) + "}},")
