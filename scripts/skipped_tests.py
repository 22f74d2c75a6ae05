#!/usr/bin/env python3
"""Names the tests a ctest run skipped and why, from its log.

    skipped_tests.py BUILD_DIR

Reads BUILD_DIR/Testing/Temporary/LastTest.log and prints one line per skipped test,
"  Suite.Name: reason", the reason being what the test printed with its skip (GoogleTest's
"Skipped" message). Prints nothing when no test was skipped.
"""
import os
import re
import sys

TEST = re.compile(r'^\d+/\d+ Test: (.+)$')
SKIPPED = re.compile(r'^\[  SKIPPED \] ')
REASON_START = re.compile(r': Skipped$')


def skipped(log_lines):
    """(name, reason) for every test whose output says it was skipped, in log order."""
    found = []
    name, reason, in_reason, was_skipped = None, [], False, False

    def close():
        if name and was_skipped:
            text = ' '.join(line.strip() for line in reason if line.strip())
            found.append((name, text or 'no reason given'))

    for line in log_lines:
        line = line.rstrip('\n')
        m = TEST.match(line)
        if m:
            close()
            name, reason, in_reason, was_skipped = m.group(1), [], False, False
            continue
        if SKIPPED.match(line):
            was_skipped, in_reason = True, False
        elif REASON_START.search(line):
            in_reason = True
        elif in_reason:
            reason.append(line)
    close()
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    path = os.path.join(sys.argv[1], 'Testing', 'Temporary', 'LastTest.log')
    try:
        with open(path, encoding='utf-8', errors='replace') as log:
            rows = skipped(log)
    except OSError:
        return 0
    for name, reason in rows:
        print(f'  {name}: {reason}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
