#!/usr/bin/env python3
"""Runs each libFuzzer target for a share of processor time, a few at a time.

    fuzz_pass.py [--jobs N] [--cpu-seconds S] [--idle] [--own-group] FUZZ_BUILD_DIR SEED_DIR TARGET...
    fuzz_pass.py selftest     checks the reading of a time-out report on small logs of its own

Each target fuzzes on its corpus (FUZZ_BUILD_DIR/corpus/<name>, started from
SEED_DIR/<name> when there is one) until it has used S seconds of processor time (user and
system, all its threads): a fixed amount of fuzzing whatever else the machine does, where a
time on the clock would give a busy machine less. It is then asked to end as libFuzzer
allows (SIGUSR1: it finishes the input at hand and ends with status 0). With --idle the
targets run at the scheduler's idle priority (SCHED_IDLE), so that they take only the
processor time nothing else wants: the pass can run beside the tests. With --own-group the
script leads a process group of its own (its process id), so that the whole pass can be
ended at once.

SIGUSR2 pauses the pass: the running targets are asked to end and wait, with what is left
of their share, until SIGCONT resumes the pass (so that tests which judge real-time pace
run on a quiet machine; a stopped target would take the pause for a hung input).

A target that ends by itself fails the pass (a crash or a leak: libFuzzer writes the input
as FUZZ_BUILD_DIR/crash-<name>-*; its log's last lines are printed), with one exception:
libFuzzer's timeout counts time on the clock, which a target at idle priority can spend
waiting for the processor, so a timeout only counts when its input also times out when run
again once the rest of the pass is done; if it does not, the target fuzzes on with what is
left of its share. A starved target's time-out report can stop halfway (it allocates inside
the alarm's signal handler, which can deadlock in the sanitizer's allocator): a target that
has not ended 5 minutes after the report began, or after it was asked to end, is killed, and
the input the report printed is taken as its time-out input. Ends with status 1 when a
target failed.
"""
import argparse
import glob
import hashlib
import os
import re
import signal
import subprocess
import sys
import time

TICKS = os.sysconf('SC_CLK_TCK')
TIMEOUT = 10  # libFuzzer's limit for one input, seconds on the clock
HARD_LIMIT = 3600  # seconds on the clock, for one target on a machine that never idles
# Seconds on the clock that a target asked to end, or whose time-out report began, has to
# end; one that does not is killed (a starved target's own time-out report can deadlock in
# the sanitizer's allocator).
END_GRACE = 300
ALARM = 'ALARM: working on the last Unit'


def alarm_unit(log_text):
    """The input that libFuzzer's last time-out report in log_text printed, or None when the
    report did not get as far as printing it whole (or the input was too long to print)."""
    at = log_text.rfind(ALARM)
    if at < 0:
        return None
    lines = log_text[at:].split('\n')
    for i, line in enumerate(lines[:-2]):  # the input's line must end, so must the one before
        if '; base unit: ' not in line:
            continue
        hex_line = lines[i + 1]
        if hex_line and not re.fullmatch(r'(0x[0-9a-f]{1,2},)+', hex_line):
            return None
        return bytes(int(b, 16) for b in hex_line.split(',') if b)
    return None

paused = False


def cpu_seconds(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    except (OSError, IndexError, ValueError):
        return 0.0


def lower_priority():
    os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))


class Target:
    def __init__(self, path, build, seeds, budget):
        self.path, self.build = path, build
        self.name = os.path.basename(path)[:-len('_fuzz')]
        self.corpus = os.path.join(build, 'corpus', self.name)
        os.makedirs(self.corpus, exist_ok=True)
        self.dirs = [self.corpus]
        if os.path.isdir(os.path.join(seeds, self.name)):
            self.dirs.append(os.path.join(seeds, self.name))
        self.log_path = os.path.join(build, self.name + '.log')
        open(self.log_path, 'w').close()  # each run of the target appends to it
        self.left = budget  # processor seconds still to fuzz
        self.used = 0.0
        self.process = None
        self.timeouts = []  # inputs that timed out, to be run again at the end

    def start(self, idle):
        self.log_start = os.path.getsize(self.log_path)
        log = open(self.log_path, 'a')
        self.process = subprocess.Popen(
            [self.path, f'-timeout={TIMEOUT}', '-rss_limit_mb=2048',
             f'-artifact_prefix={self.build}/crash-{self.name}-'] + self.dirs,
            stdout=log, stderr=subprocess.STDOUT, preexec_fn=lower_priority if idle else None)
        log.close()
        self.started, self.asked, self.asked_at, self.run_used = time.monotonic(), False, 0.0, 0.0
        self.alarm_at, self.log_read_at = None, 0.0

    def run_log(self):
        """What this run of the target wrote to its log so far."""
        with open(self.log_path, errors='replace') as log:
            log.seek(self.log_start)
            return log.read()

    def watch_alarm(self):
        """Kills the target when its time-out report began END_GRACE seconds ago and it has
        not ended since."""
        now = time.monotonic()
        if self.alarm_at is None and now - self.log_read_at > 2:
            self.log_read_at = now
            if ALARM in self.run_log():
                self.alarm_at = now
        if self.alarm_at is not None and now - self.alarm_at > END_GRACE and self.process.poll() is None:
            self.process.kill()

    def ask_to_end(self):
        if not self.asked:
            self.process.send_signal(signal.SIGUSR1)
            self.asked, self.asked_at = True, time.monotonic()
        elif time.monotonic() - self.asked_at > END_GRACE and self.process.poll() is None:
            self.process.kill()  # reported as a failure with its status, never waited for

    def poll(self):
        """None while running, else the exit status; asks it to end once its share is used."""
        self.run_used = max(self.run_used, cpu_seconds(self.process.pid))
        if time.monotonic() - self.started > HARD_LIMIT:
            self.left = min(self.left, self.run_used)  # gives up the rest of its share
        if self.run_used >= self.left or self.asked:
            self.ask_to_end()
        self.watch_alarm()
        status = self.process.poll()
        if status == -signal.SIGUSR1 and self.asked:
            # Asked to end, it ended by the signal itself (it came before libFuzzer's
            # handler was in place, or again while it was leaving): not a finding.
            status = 0
        if status is not None:
            self.used += self.run_used
            self.left -= self.run_used
            self.process = None
        return status

    def new_timeout_input(self):
        """The input of the timeout libFuzzer just reported, if that is how it ended: the file
        it wrote, or, when its report stopped before it wrote one, the input it printed."""
        text = self.run_log()
        if 'libFuzzer: timeout' in text:
            found = [p for p in glob.glob(f'{self.build}/crash-{self.name}-timeout-*') if p not in self.timeouts]
            return max(found, key=os.path.getmtime) if found else None
        unit = alarm_unit(text)
        if unit is None:
            return None
        path = f'{self.build}/crash-{self.name}-timeout-{hashlib.sha1(unit).hexdigest()}'
        with open(path, 'wb') as f:
            f.write(unit)
        return path

    def times_out_again(self, path):
        """Runs one input again at normal priority: True when it still times out."""
        run = subprocess.run([self.path, f'-timeout={TIMEOUT}', '-rss_limit_mb=2048', path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return run.returncode != 0

    def print_log_tail(self):
        with open(self.log_path, errors='replace') as log:
            print(''.join(log.readlines()[-40:]), end='')


def on_pause(*_):
    global paused
    paused = True


def on_resume(*_):
    global paused
    paused = False


def main():
    signal.signal(signal.SIGUSR2, on_pause)
    signal.signal(signal.SIGCONT, on_resume)
    parser = argparse.ArgumentParser()
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--cpu-seconds', type=float, default=10.0)
    parser.add_argument('--idle', action='store_true')
    parser.add_argument('--own-group', action='store_true')
    parser.add_argument('build')
    parser.add_argument('seeds')
    parser.add_argument('targets', nargs='*')
    args = parser.parse_args()
    if args.own_group:
        os.setpgid(0, 0)

    waiting = [Target(t, args.build, args.seeds, args.cpu_seconds) for t in args.targets]
    running, failed, suspect = [], [], []
    while waiting or running:
        while not paused and waiting and len(running) < max(1, args.jobs):
            target = waiting.pop(0)
            target.start(args.idle)
            running.append(target)
        time.sleep(0.2)
        for target in list(running):
            if paused:
                target.ask_to_end()
            status = target.poll()
            if status is None:
                continue
            running.remove(target)
            if status == 0:
                if target.left > 0.05:
                    waiting.insert(0, target)  # paused: goes on later with what is left
                else:
                    print(f'fuzzed {target.name} for {target.used:.1f} s of processor time', flush=True)
                continue
            timed_out = target.new_timeout_input()
            if timed_out:
                if timed_out not in target.timeouts:
                    target.timeouts.append(timed_out)
                if target not in suspect:
                    suspect.append(target)
                if len(target.timeouts) <= 3 and target.left > 0.05:
                    waiting.append(target)
                continue
            failed.append(target.name)
            target.print_log_tail()
            print(f'fuzz target {target.name} failed (status {status})', flush=True)
    for target in suspect:
        if target.name in failed:
            continue
        again = [path for path in target.timeouts if target.times_out_again(path)]
        if again:
            failed.append(target.name)
            target.print_log_tail()
            print(f'fuzz target {target.name} failed: its input {again[0]} times out', flush=True)
        else:
            for path in target.timeouts:
                os.remove(path)
            print(f'{target.name}: a timeout while it waited for the processor did not come again', flush=True)
    if failed:
        print('fuzz targets failed: ' + ' '.join(failed))
        return 1
    return 0


def selftest():
    """The input of a time-out report, read from small logs of its own: a whole report, one
    that stopped after the input's line, one that stopped inside it, an empty input, and an
    input too long to print."""
    alarm = ALARM + ' for 14 seconds\n       and the timeout value is 10 (use -timeout=N to change)\n'
    head = '#765\tNEW    cov: 4301 ft: 5519 corp: 105/9256b\n'
    base = 'MS: 2 ChangeBinInt-ChangeBit-; base unit: 5790854ae08a031aef08a7b3b9bc70869a35a215\n'
    cases = [
        ('a whole report', head + alarm + base + '0x0,0x10,0xff,\n\\000\\020\\377\n==1== ERROR: libFuzzer: timeout\n',
         b'\x00\x10\xff'),
        ('stopped after the input', head + alarm + base + '0x6b,0x6a,\n\\000kj\nINFO: signal received, trying to exit gracefully\n',
         b'kj'),
        ('stopped inside the input', head + alarm + base + '0x6b,0x6', None),
        ('stopped before the input', head + alarm + 'MS: 2 ChangeBinInt-', None),
        ('an empty input', head + alarm + base + '\n\n', b''),
        ('too long to print', head + alarm + base + 'Test unit written to ./crash-x-timeout-1\n', None),
        ('no report', head + base + '0x1,\n\n', None),
        ('the last of two reports', alarm + base + '0x1,\n\n' + alarm + base + '0x2,\n\n', b'\x02'),
    ]
    bad = [(name, alarm_unit(log), want) for name, log, want in cases if alarm_unit(log) != want]
    for name, got, want in bad:
        print(f'{name}: read {got!r}, expected {want!r}')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(selftest() if sys.argv[1:] == ['selftest'] else main())
