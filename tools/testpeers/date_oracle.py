#!/usr/bin/env python3
"""Reference dates for the date-and-time tests.

  date_oracle.py rfc1123 SEED COUNT   COUNT random instants 1970..2037, one per line:
                                      seconds<TAB>email.utils.formatdate(usegmt=True)
  date_oracle.py zones                instants around daylight-saving changes:
                                      zone<TAB>seconds<TAB>local y m d weekday h m s<TAB>unambiguous
"""
import datetime
import email.utils
import random
import sys
from zoneinfo import ZoneInfo

TRANSITIONS = {
    "America/New_York": ["1990-04-01T07:00", "2007-03-11T07:00", "2021-03-14T07:00",
                         "2021-11-07T06:00", "2037-11-01T06:00"],
    "Europe/Moscow": ["1991-03-30T23:00", "2010-03-27T23:00", "2010-10-30T23:00",
                      "2011-03-26T23:00", "2014-10-25T22:00"],
}


def rfc1123(seed, count):
    rng = random.Random(seed)
    end = int(datetime.datetime(2037, 12, 31, 23, 59, 59, tzinfo=datetime.timezone.utc).timestamp())
    for _ in range(count):
        t = rng.randint(0, end)
        print(f"{t}\t{email.utils.formatdate(t, usegmt=True)}")


def zones():
    for zone, instants in TRANSITIONS.items():
        tz = ZoneInfo(zone)
        for text in instants:
            base = int(datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc).timestamp())
            for delta in (-3601, -1, 0, 1, 3600):
                t = base + delta
                local = datetime.datetime.fromtimestamp(t, tz)
                naive = local.replace(tzinfo=None)
                early = naive.replace(tzinfo=tz, fold=0).utcoffset()
                late = naive.replace(tzinfo=tz, fold=1).utcoffset()
                weekday = (local.weekday() + 1) % 7
                print(f"{zone}\t{t}\t{local.year} {local.month} {local.day} {weekday} "
                      f"{local.hour} {local.minute} {local.second}\t{int(early == late)}")


if __name__ == "__main__":
    if sys.argv[1] == "rfc1123":
        rfc1123(int(sys.argv[2]), int(sys.argv[3]))
    else:
        zones()
