#!/usr/bin/env python3
"""Runs each libFuzzer target for a share of processor time, a few at a time.

    fuzz_pass.py [--jobs N] [--cpu-seconds S] [--unit-cpu-seconds U] [--idle] [--own-group]
                 FUZZ_BUILD_DIR SEED_DIR TARGET...
    fuzz_pass.py selftest STAND_IN   runs the pass on a stand-in target (see selftest)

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
run on a quiet machine).

A target that ends by itself fails the pass: a crash or a leak (libFuzzer writes the input
as FUZZ_BUILD_DIR/crash-<name>-*), or a unit past its time. A unit's time is the processor
time it got, never time on the clock, which a starved target spends waiting for the
processor: libFuzzer's own time-out, an alarm on the clock, is off (-timeout=0), and the
watchdog linked into every target (fuzz/support/UnitCpuLimit.cpp) ends one whose unit has
used U seconds of processor time, or has slept that long (a deadlock), with status
UNIT_TIMEOUT_STATUS, its input kept as FUZZ_BUILD_DIR/crash-<name>-unit-timeout-*. The
failed target's last log lines are printed, and the input's path. A target asked to end is
killed, and fails, when it has not ended after END_GRACE seconds of processor time and of
sleep (none of its threads and processes running or waiting for the processor): the time
it waits for a busy machine does not count. Ends with status 1 when a target failed.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf('SC_CLK_TCK')
UNIT_SECONDS = 10.0  # one unit's limit, seconds of processor time (or of sleep)
UNIT_TIMEOUT_STATUS = 75  # how fuzz/support/UnitCpuLimit.cpp ends a target past that limit
UNIT_REPORT = re.compile(r'unit time-out: .*its input \(\d+ bytes\) is in (\S+)$', re.M)
HARD_LIMIT = 3600  # seconds on the clock, for one target on a machine that never idles
# Seconds a target asked to end has to end: the processor time it uses and the time in
# which none of its threads and processes ran or waited for the processor.
END_GRACE = 300.0

paused = False


def cpu_seconds(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    except (OSError, IndexError, ValueError):
        return 0.0


def progressing(pid):
    """True when a thread of the process, or of a process it started (such as the leak
    check's tracer), runs or waits for the processor or the disk; False when all of them
    sleep or are stopped."""
    pending = [pid]
    while pending:
        tasks = f'/proc/{pending.pop()}/task'
        try:
            threads = os.listdir(tasks)
        except OSError:
            continue
        for thread in threads:
            try:
                with open(f'{tasks}/{thread}/stat') as f:
                    if f.read().rsplit(')', 1)[1].split()[0] in ('R', 'D'):
                        return True
                with open(f'{tasks}/{thread}/children') as f:
                    pending.extend(f.read().split())
            except (OSError, IndexError):
                continue
    return False


def lower_priority():
    os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))


class Target:
    def __init__(self, path, build, seeds, budget):
        self.path, self.build = path, build
        self.name = os.path.basename(path).removesuffix('_fuzz')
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

    def start(self, idle, unit_seconds):
        self.log_start = os.path.getsize(self.log_path)
        prefix = f'{self.build}/crash-{self.name}-'
        env = dict(os.environ, VELMORA_FUZZ_UNIT_CPU_S=str(unit_seconds), VELMORA_FUZZ_UNIT_ARTIFACT=prefix)
        log = open(self.log_path, 'a')
        self.process = subprocess.Popen(
            [self.path, '-timeout=0', '-rss_limit_mb=2048', f'-artifact_prefix={prefix}'] + self.dirs,
            stdout=log, stderr=subprocess.STDOUT, env=env, preexec_fn=lower_priority if idle else None)
        log.close()
        self.started, self.run_used = time.monotonic(), 0.0
        self.asked, self.stalled, self.looked_at, self.used_when_asked, self.killed = False, 0.0, 0.0, 0.0, False

    def run_log(self):
        """What this run of the target wrote to its log so far."""
        with open(self.log_path, errors='replace') as log:
            log.seek(self.log_start)
            return log.read()

    def ask_to_end(self):
        now = time.monotonic()
        if not self.asked:
            self.process.send_signal(signal.SIGUSR1)
            self.asked, self.looked_at, self.used_when_asked = True, now, self.run_used
            return
        if not progressing(self.process.pid):
            self.stalled += min(now - self.looked_at, 1.0)
        self.looked_at = now
        if self.stalled + self.run_used - self.used_when_asked > END_GRACE and self.process.poll() is None:
            self.process.kill()  # reported as a failure with its status, never waited for
            self.killed = True

    def poll(self):
        """None while running, else the exit status; asks it to end once its share is used."""
        self.run_used = max(self.run_used, cpu_seconds(self.process.pid))
        if time.monotonic() - self.started > HARD_LIMIT:
            self.left = min(self.left, self.run_used)  # gives up the rest of its share
        if self.run_used >= self.left or self.asked:
            self.ask_to_end()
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

    def failure(self, status, unit_seconds):
        """What the pass says of this target, which ended with status."""
        if self.killed:
            return f'fuzz target {self.name} failed: asked to end, it did not, and was killed'
        kept = UNIT_REPORT.findall(self.run_log())
        if status == UNIT_TIMEOUT_STATUS and kept:
            return (f'fuzz target {self.name} failed: a unit used more than {unit_seconds:g} s of processor '
                    f'time, or slept that long; its input is {kept[-1]}')
        return f'fuzz target {self.name} failed (status {status})'

    def print_log_tail(self):
        with open(self.log_path, errors='replace') as log:
            print(''.join(log.readlines()[-40:]), end='')


def on_pause(*_):
    global paused
    paused = True


def on_resume(*_):
    global paused
    paused = False


def main(argv):
    global END_GRACE
    signal.signal(signal.SIGUSR2, on_pause)
    signal.signal(signal.SIGCONT, on_resume)
    parser = argparse.ArgumentParser()
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--cpu-seconds', type=float, default=10.0)
    parser.add_argument('--unit-cpu-seconds', type=float, default=UNIT_SECONDS)
    parser.add_argument('--end-grace', type=float, default=END_GRACE, help=argparse.SUPPRESS)
    parser.add_argument('--idle', action='store_true')
    parser.add_argument('--own-group', action='store_true')
    parser.add_argument('build')
    parser.add_argument('seeds')
    parser.add_argument('targets', nargs='*')
    args = parser.parse_args(argv)
    END_GRACE = args.end_grace
    if args.own_group:
        os.setpgid(0, 0)

    waiting = [Target(t, args.build, args.seeds, args.cpu_seconds) for t in args.targets]
    running, failed = [], []
    while waiting or running:
        while not paused and waiting and len(running) < max(1, args.jobs):
            target = waiting.pop(0)
            target.start(args.idle, args.unit_cpu_seconds)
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
            failed.append(target.name)
            target.print_log_tail()
            print(target.failure(status, args.unit_cpu_seconds), flush=True)
    if failed:
        print('fuzz targets failed: ' + ' '.join(failed))
        return 1
    return 0


def selftest(stand_in):
    """Runs the pass on the stand-in target (fuzz/support/FuzzPassStandIn.cpp), whose one
    seed says what its first unit does, with units limited to 1 s of processor time, side
    by side: a unit that spins on the processor, or sleeps, fails, with its input kept; a
    unit stopped for 2.5 s on the clock (as a starved target waits) passes; a target that
    does not end once asked to is killed after its grace (1 s) and fails."""
    cases = [  # seed, its share of processor time (never used up before its unit fails), what the pass says
        ('spin', 5, 'kept'), ('sleep', 5, 'kept'), ('stop', 0.5, 'passes'), ('deaf', 0.3, 'killed')]
    name = os.path.basename(stand_in).removesuffix('_fuzz')
    bad = 0
    with tempfile.TemporaryDirectory() as top:
        runs = []
        for seed, share, _ in cases:
            build = os.path.join(top, seed)
            os.makedirs(os.path.join(build, 'seeds', name))
            with open(os.path.join(build, 'seeds', name, 'seed'), 'w') as f:
                f.write(seed)
            runs.append(subprocess.Popen(
                [sys.executable, __file__, '--jobs=1', f'--cpu-seconds={share}', '--unit-cpu-seconds=1',
                 '--end-grace=1', '--own-group', build, os.path.join(build, 'seeds'), stand_in],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        for (seed, _, outcome), run in zip(cases, runs):
            try:
                out = run.communicate(timeout=60)[0]
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)  # the pass and its target
                out = run.communicate()[0] + '(still running after 60 s)\n'
            kept = re.search(r'its input is (\S+)$', out, re.M)
            if outcome == 'passes':
                good = run.returncode == 0 and f'fuzzed {name} for' in out
            elif outcome == 'kept':
                good = run.returncode == 1 and kept is not None and open(kept.group(1)).read() == seed
            else:
                good = run.returncode == 1 and 'asked to end, it did not, and was killed' in out
            if not good:
                bad += 1
                print(f'selftest: the "{seed}" unit: expected the pass to say it {outcome}, '
                      f'it ended with status {run.returncode} and printed:\n{out}')
    print('selftest: %s' % ('failed' if bad else 'passed'))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1:2] == ['selftest'] and len(sys.argv) == 3:
        sys.exit(selftest(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))
