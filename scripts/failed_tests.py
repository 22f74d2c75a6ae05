#!/usr/bin/env python3
"""Prints the essentials of each failed test of the last ctest run.

    failed_tests.py BUILD_DIR

Reads BUILD_DIR/Testing/Temporary/LastTestsFailed.log and LastTest.log and prints, per
failed test, its failing GoogleTest cases with their messages, the sanitizers' reports
(first lines of each) and the last lines of its output: enough to tell from the end of a
long log what failed and why, when the failure itself scrolled away among passing tests.
Prints nothing when nothing failed.
"""
import os
import re
import sys

MAX_LINES = 80  # per test
TAIL = 12

BLOCK_START = re.compile(r'^\d+/\d+ Testing: (\S+)$')
KEEP = re.compile(r'(Failure$|^\[  FAILED  \]|ERROR: \w+Sanitizer|runtime error|^SUMMARY: |'
                  r'^Direct leak|^Indirect leak|Exception|Timeout|terminate called|Assertion|^hung: |'
                  r'^X Error of failed request|^X connection to )')


def outputs(log_path):
    """{test name: (output lines, ctest's verdict line)} from a LastTest.log."""
    found = {}
    name, lines, inside = None, [], False
    with open(log_path, errors='replace') as log:
        for raw in log:
            line = raw.rstrip('\n')
            start = BLOCK_START.match(line)
            if start:
                name, lines, inside = start.group(1), [], False
                continue
            if name is None:
                continue
            if line == 'Output:':
                inside = None  # the dashes come next
                continue
            if inside is None:
                inside = True
                continue
            if line == '<end of output>':
                inside = False
                continue
            if inside:
                lines.append(line)
            elif line.startswith('Test ') and not line.startswith('Test time'):
                found[name] = (lines, line)
                name = None
    return found


def digest(lines):
    """The lines worth reading: each match with what follows it, then the tail that those
    did not already show (a failure near the end is printed once, not again as tail)."""
    picked, i, end = [], 0, 0
    while i < len(lines) and len(picked) < MAX_LINES - TAIL:
        if KEEP.search(lines[i]):
            picked.extend(lines[i:i + 6])
            i += 6
            end = min(i, len(lines))
        else:
            i += 1
    tail = lines[max(end, len(lines) - TAIL):]
    return picked + (['  ...'] if picked and tail else []) + tail


def main():
    build = sys.argv[1]
    temp = os.path.join(build, 'Testing', 'Temporary')
    failed_path = os.path.join(temp, 'LastTestsFailed.log')
    if not os.path.exists(failed_path):
        return
    with open(failed_path) as f:
        failed = [line.strip().split(':', 1)[-1] for line in f if line.strip()]
    if not failed:
        return
    found = outputs(os.path.join(temp, 'LastTest.log'))
    for name in failed:
        lines, verdict = found.get(name, ([], 'no output recorded'))
        if verdict == 'Test Passed.':
            continue  # the list is from an older run
        print('--- %s: %s' % (name, verdict))
        for line in digest(lines):
            print('    ' + line[:300])


if __name__ == '__main__':
    main()
