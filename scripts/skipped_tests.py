#!/usr/bin/env python3
"""Names the test cases a ctest run skipped and why.

    skipped_tests.py BUILD_DIR

Reads the GoogleTest reports that the test programs write into BUILD_DIR/Testing/gtest
(one XML file per program, see tests/CMakeLists.txt) and prints one line per skipped
case, "  Suite.Case: reason", the reason being the message the case gave with its skip.
Prints nothing when no case was skipped.
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest puts "file:line" before the message.
WHERE = re.compile(r'^\S+:\d+\n')


def skipped(report):
    """(case, reason) for every skipped case of one report, in its order."""
    found = []
    try:
        root = ElementTree.parse(report).getroot()
    except (ElementTree.ParseError, OSError):
        return found
    for case in root.iter('testcase'):
        skip = case.find('skipped')
        if skip is None and case.get('result') != 'skipped':
            continue
        message = skip.get('message', '') if skip is not None else ''
        reason = ' '.join(WHERE.sub('', message).split()) or 'no reason given'
        found.append((f"{case.get('classname')}.{case.get('name')}", reason))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    for report in sorted(glob.glob(os.path.join(sys.argv[1], 'Testing', 'gtest', '*.xml'))):
        for name, reason in skipped(report):
            print(f'  {name}: {reason}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
