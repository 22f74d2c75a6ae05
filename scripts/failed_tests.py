#!/usr/bin/env python3
"""Prints the essentials of each failed test of the last ctest run.

    failed_tests.py BUILD_DIR [CONSOLE_LOG]
    failed_tests.py selftest       checks the digest on small logs of its own

Reads BUILD_DIR/Testing/Temporary/LastTestsFailed.log and LastTest.log and prints, per
failed test, its failing GoogleTest cases with their messages, the sanitizers' reports
(first lines of each) and the last lines of its output: enough to tell from the end of a
long log what failed and why, when the failure itself scrolled away among passing tests.
A test whose output LastTest.log does not hold is read from CONSOLE_LOG, what ctest
printed with --output-on-failure. Prints nothing when nothing failed.
"""
import os
import re
import sys
import tempfile

MAX_LINES = 80  # per test
TAIL = 12

BLOCK_START = re.compile(r'^\d+/\d+ Testing: (\S+)$')
KEEP = re.compile(r'(Failure$|^\[  FAILED  \]|ERROR: \w+Sanitizer|runtime error|^SUMMARY: |'
                  r'^Direct leak|^Indirect leak|Exception|Timeout|terminate called|Assertion|^hung: |'
                  r'^X Error of failed request|^X connection to | ended what it had started: )')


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
            if line == 'Output:' and not inside:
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


# ctest's console: "  12/345 Test  #67: name ......***Failed  3.21 sec", the output of a
# failed test under it (--output-on-failure), up to the next test's start or result.
CONSOLE_RESULT = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(.*?)\s*$')
CONSOLE_START = re.compile(r'^\s+Start\s+\d+: \S+$')
CONSOLE_END = re.compile(r'^(\d+% tests passed|The following tests FAILED:|Errors while running CTest)')


def console_outputs(log_path):
    """{test name: (output lines, its result)} of the tests that did not pass, from what
    ctest printed."""
    found = {}
    name, lines = None, []
    try:
        log = open(log_path, errors='replace')
    except OSError:
        return found
    with log:
        for raw in log:
            line = raw.rstrip('\n')
            result = CONSOLE_RESULT.match(line)
            if result or CONSOLE_START.match(line) or CONSOLE_END.match(line):
                if name is not None:
                    found[name] = (lines, verdict)
                name, lines = None, []
                if result and not result.group(2).startswith('Passed'):
                    name, verdict = result.group(1), result.group(2)
                continue
            if name is not None:
                lines.append(line)
    if name is not None:
        found[name] = (lines, verdict)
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


def report(build, console=None):
    """The digest's lines for the last run in build."""
    temp = os.path.join(build, 'Testing', 'Temporary')
    failed_path = os.path.join(temp, 'LastTestsFailed.log')
    if not os.path.exists(failed_path):
        return []
    with open(failed_path) as f:
        failed = [line.strip().split(':', 1)[-1] for line in f if line.strip()]
    if not failed:
        return []
    found = outputs(os.path.join(temp, 'LastTest.log'))
    printed = console_outputs(console) if console else {}
    out = []
    for name in failed:
        lines, verdict = found.get(name, ([], 'no output recorded'))
        if verdict == 'Test Passed.':
            continue  # the list is from an older run
        if not lines and name in printed:
            lines, verdict = printed[name]
        out.append('--- %s: %s' % (name, verdict))
        out.extend('    ' + line[:300] for line in digest(lines))
    return out


def selftest():
    """The digest of small logs: a failure's lines come from LastTest.log, or from the
    console where LastTest.log lacks them; an output line that looks like the log's own
    marks stays output."""
    block = ('{n}/3 Testing: {name}\n{n}/3 Test: {name}\nCommand: "/bin/{name}"\nDirectory: /b\n'
             '"{name}" start time: Dec 16 08:00 UTC\nOutput:\n' + '-' * 58 + '\n{out}<end of output>\n'
             'Test time =   1.00 sec\n' + '-' * 58 + '\nTest {verdict}.\n"{name}" end time: Dec 16 08:00 UTC\n'
             '"{name}" time elapsed: 00:00:01\n' + '-' * 58 + '\n\n')
    last_test = ('Start testing: Dec 16 08:00 UTC\n' + '-' * 58 + '\n' +
                 block.format(n=1, name='test_a_1', verdict='Failed',
                              out='[ RUN      ] A.B\nOutput:\na_test.cpp:9: Failure\n[  FAILED  ] A.B\n') +
                 block.format(n=2, name='test_b', verdict='Passed', out='[  PASSED  ] 3 tests.\n') +
                 'End testing: Dec 16 08:01 UTC\n')
    console = ('      Start  3: test_c_pace\n'
               '1/3 Test  #3: test_c_pace ......................***Failed  63.20 sec\n'
               'Running main() from gtest_main.cc\n'
               'c_test.cpp:982: Failure\n'
               'Expected equality of these values:\n'
               '[  FAILED  ] C.PlaysToTheEnd (63000 ms)\n'
               '      Start  4: test_d_pace\n'
               '2/3 Test  #4: test_d_pace ......................   Passed   2.00 sec\n'
               '\n67% tests passed, 1 tests failed out of 3\n')
    expected = [
        ('test_a_1', 'Test Failed.', 'a_test.cpp:9: Failure'),
        ('test_c_pace', '***Failed  63.20 sec', 'c_test.cpp:982: Failure'),
    ]
    bad = 0
    with tempfile.TemporaryDirectory() as build:
        temp = os.path.join(build, 'Testing', 'Temporary')
        os.makedirs(temp)
        with open(os.path.join(temp, 'LastTestsFailed.log'), 'w') as f:
            f.write('1:test_a_1\n3:test_c_pace\n')
        with open(os.path.join(temp, 'LastTest.log'), 'w') as f:
            f.write(last_test)
        console_path = os.path.join(build, 'console.log')
        with open(console_path, 'w') as f:
            f.write(console)
        text = '\n'.join(report(build, console_path))
        for name, verdict, line in expected:
            if '--- %s: %s' % (name, verdict) not in text or line not in text:
                bad += 1
                print('selftest: the digest lacks %s (%s, "%s"):\n%s' % (name, verdict, line, text))
        if 'test_b' in text or 'test_d_pace' in text or 'end of output' in text:
            bad += 1
            print('selftest: the digest shows more than the failures:\n' + text)
    print('selftest: %s' % ('failed' if bad else 'passed'))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ['selftest']:
        return selftest()
    for line in report(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None):
        print(line)
    return 0


if __name__ == '__main__':
    sys.exit(main())
