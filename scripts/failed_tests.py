#!/usr/bin/env python3
"""Prints the essentials of each failed test of the last ctest run.

    failed_tests.py BUILD_DIR [CONSOLE_LOG]
    failed_tests.py tracer-deaths BUILD_DIR [CONSOLE_LOG]
    failed_tests.py selftest       checks the digest and the tracer deaths on small logs of its own

Reads BUILD_DIR/Testing/Temporary/LastTestsFailed.log and LastTest.log and prints, per
failed test, its failing GoogleTest cases with their messages, the sanitizers' reports
(first lines of each) and the last lines of its output: enough to tell from the end of a
long log what failed and why, when the failure itself scrolled away among passing tests.
A test whose output LastTest.log does not hold is read from CONSOLE_LOG, what ctest
printed with --output-on-failure. Prints nothing when nothing failed.

With tracer-deaths, prints the failed tests whose only fault is that LeakSanitizer's tracer
(the process that stops every thread for the leak check at exit) crashed at the program's
exit ("Tracer caught signal 11", now and then on a loaded machine, with Debian's clang 14
runtime): every GoogleTest case passed, and nothing else counts against it (no sanitizer
report, above all no leak report, no failure, no time-out). scripts/test.sh runs those once
more.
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


# What makes a test's output a failure beside a crash of LeakSanitizer's tracer: a test
# case's name may well hold "Exception" or "Timeout", so this is narrower than KEEP.
FAULT = re.compile(r'(Failure$|^\[  FAILED  \]|ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|runtime error|'
                   r'^Direct leak|^Indirect leak|terminate called|^hung: |^X Error of failed request|'
                   r'^X connection to | ended what it had started: )')
TRACER_CRASH = re.compile(r'^Tracer caught signal \d+')
LEAK_CHECK_FAILED = 'LeakSanitizer has encountered a fatal error.'


def tracer_death_only(lines, verdict):
    """True when the output shows LeakSanitizer's tracer crashing at exit, and no other
    fault: the GoogleTest cases (when it ran some) all passed."""
    if 'Timeout' in verdict:
        return False
    if not any(TRACER_CRASH.match(line) for line in lines) or not any(LEAK_CHECK_FAILED in line for line in lines):
        return False
    if any(FAULT.search(line) for line in lines):
        return False
    gtest = any(line.startswith('[==========] Running ') for line in lines)
    return not gtest or any(line.startswith('[  PASSED  ] ') for line in lines)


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


def failures(build, console=None):
    """[(name, output lines, verdict)] of the failed tests of the last run in build."""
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
        out.append((name, lines, verdict))
    return out


def report(build, console=None):
    """The digest's lines for the last run in build."""
    out = []
    for name, lines, verdict in failures(build, console):
        out.append('--- %s: %s' % (name, verdict))
        out.extend('    ' + line[:300] for line in digest(lines))
    return out


def tracer_deaths(build, console=None):
    """The failed tests of the last run in build whose only fault is a crash of
    LeakSanitizer's tracer at exit."""
    return [name for name, lines, verdict in failures(build, console) if tracer_death_only(lines, verdict)]


# A test's block in LastTest.log, for the self test.
SELFTEST_BLOCK = ('{n}/9 Testing: {name}\n{n}/9 Test: {name}\nCommand: "/bin/{name}"\nDirectory: /b\n'
                  '"{name}" start time: Dec 16 08:00 UTC\nOutput:\n' + '-' * 58 + '\n{out}<end of output>\n'
                  'Test time =   1.00 sec\n' + '-' * 58 + '\nTest {verdict}.\n"{name}" end time: Dec 16 08:00 UTC\n'
                  '"{name}" time elapsed: 00:00:01\n' + '-' * 58 + '\n\n')


def selftest_run(build, failed, blocks, console):
    """Writes the logs of a ctest run in build: failed, the names of the failed tests;
    blocks, [(name, verdict, output)] for LastTest.log; console, what ctest printed.
    Gives the console log's path."""
    temp = os.path.join(build, 'Testing', 'Temporary')
    os.makedirs(temp, exist_ok=True)
    with open(os.path.join(temp, 'LastTestsFailed.log'), 'w') as f:
        f.write(''.join('%d:%s\n' % (n, name) for n, name in enumerate(failed, 1)))
    with open(os.path.join(temp, 'LastTest.log'), 'w') as f:
        f.write('Start testing: Dec 16 08:00 UTC\n' + '-' * 58 + '\n')
        for n, (name, verdict, out) in enumerate(blocks, 1):
            f.write(SELFTEST_BLOCK.format(n=n, name=name, verdict=verdict, out=out))
        f.write('End testing: Dec 16 08:01 UTC\n')
    console_path = os.path.join(build, 'console.log')
    with open(console_path, 'w') as f:
        f.write(console)
    return console_path


def selftest_digest():
    """The digest of small logs: a failure's lines come from LastTest.log, or from the
    console where LastTest.log lacks them; an output line that looks like the log's own
    marks stays output."""
    blocks = [('test_a_1', 'Failed', '[ RUN      ] A.B\nOutput:\na_test.cpp:9: Failure\n[  FAILED  ] A.B\n'),
              ('test_b', 'Passed', '[  PASSED  ] 3 tests.\n')]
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
        console_path = selftest_run(build, ['test_a_1', 'test_c_pace'], blocks, console)
        text = '\n'.join(report(build, console_path))
        for name, verdict, line in expected:
            if '--- %s: %s' % (name, verdict) not in text or line not in text:
                bad += 1
                print('selftest: the digest lacks %s (%s, "%s"):\n%s' % (name, verdict, line, text))
        if 'test_b' in text or 'test_d_pace' in text or 'end of output' in text:
            bad += 1
            print('selftest: the digest shows more than the failures:\n' + text)
    return bad


def selftest_tracer_deaths():
    """The failed tests run again for a crash of LeakSanitizer's tracer at exit: only
    those whose every case passed and that show no other fault, above all no leak report;
    a case named for a time-out or an exception is no fault; from LastTest.log or the
    console."""
    tracer = ('Tracer caught signal 11: addr=0x7f3a2c000ff8 pc=0x55d0c0a1b2c3 sp=0x7f3a2c001000\n'
              '==4242==LeakSanitizer has encountered a fatal error.\n'
              '==4242==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n'
              '==4242==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n')
    begun = '[==========] Running 2 tests from 1 test suite.\n[ RUN      ] Http.ReadTimeout\n'
    passed = (begun + '[       OK ] Http.ReadTimeout (5 ms)\n[ RUN      ] Http.BadHeaderException\n'
              '[       OK ] Http.BadHeaderException (1 ms)\n[==========] 2 tests from 1 test suite ran. (6 ms total)\n'
              '[  PASSED  ] 2 tests.\n')
    leak = ('=================================================================\n'
            '==4242==ERROR: LeakSanitizer: detected memory leaks\n\n'
            'Direct leak of 64 byte(s) in 1 object(s) allocated from:\n    #0 0x4a1 in malloc\n\n'
            'SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).\n')
    failed_case = begun + 'http_test.cpp:40: Failure\n[  FAILED  ] Http.ReadTimeout (5 ms)\n[  FAILED  ] 1 test.\n'
    ubsan = passed.replace('[       OK ] Http.ReadTimeout', 'Url.cpp:12:5: runtime error: signed integer overflow\n'
                                                             '[       OK ] Http.ReadTimeout')
    cases = [  # name, ctest's verdict, output, run again
        ('only_the_tracer', 'Failed', passed + tracer, True),
        ('no_test_cases', 'Failed', 'INFO: Seed: 1\nDone 12 runs in 0 second(s)\n' + tracer, True),
        ('a_leak_report', 'Failed', passed + leak, False),
        ('a_leak_report_and_the_tracer', 'Failed', passed + leak + tracer, False),
        ('a_failed_case', 'Failed', failed_case + tracer, False),
        ('inside_a_case', 'Failed', begun + tracer, False),
        ('undefined_behaviour', 'Failed', ubsan + tracer, False),
        ('another_abort', 'Failed', passed + 'terminate called without an active exception\n', False),
    ]
    console = ('      Start  9: console_tracer\n'
               '1/3 Test  #9: console_tracer ...................***Exception: SubprocessAborted  3.20 sec\n' +
               passed + tracer +
               '      Start 10: console_timeout\n'
               '2/3 Test #10: console_timeout ..................***Timeout 600.02 sec\n' + passed + tracer +
               '\n33% tests passed, 2 tests failed out of 3\n')
    cases += [('console_tracer', None, None, True), ('console_timeout', None, None, False)]
    with tempfile.TemporaryDirectory() as build:
        console_path = selftest_run(build, [c[0] for c in cases], [c[:3] for c in cases if c[1]], console)
        got = tracer_deaths(build, console_path)
    bad = 0
    for name, _, _, again in cases:
        if (name in got) != again:
            bad += 1
            print('selftest: %s: %s' % (name, 'run again, but should not be' if name in got else 'not run again'))
    return bad


def selftest():
    bad = selftest_digest() + selftest_tracer_deaths()
    print('selftest: %s' % ('failed' if bad else 'passed'))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ['selftest']:
        return selftest()
    if sys.argv[1:2] == ['tracer-deaths']:
        for name in tracer_deaths(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None):
            print(name)
        return 0
    for line in report(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None):
        print(line)
    return 0


if __name__ == '__main__':
    sys.exit(main())
