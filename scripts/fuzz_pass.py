#!/usr/bin/env python3
"""Runs each libFuzzer target for a share of processor time, a few at a time.

    fuzz_pass.py [--jobs N] [--cpu-seconds S] [--idle] [--own-group] FUZZ_BUILD_DIR SEED_DIR TARGET...

Each target fuzzes on its corpus (FUZZ_BUILD_DIR/corpus/<name>, started from
SEED_DIR/<name> when there is one) until it has used S seconds of processor time (user and
system, all its threads): a fixed amount of fuzzing whatever else the machine does, where a
time on the clock would give a busy machine less. It is then asked to end as libFuzzer
allows (SIGUSR1: it finishes the input at hand and ends with status 0). With --idle the
targets run at the scheduler's idle priority (SCHED_IDLE), so that they take only the
processor time nothing else wants: the pass can run beside the tests. With --own-group the
script leads a process group of its own, whose number is its process id: stopping that
group (kill -STOP -- -PID) stops the targets and their clocks with it.

A target that ends by itself (a crash, a leak, a timeout: libFuzzer writes the input as
FUZZ_BUILD_DIR/crash-<name>-*) fails the pass; its log's last lines are printed. Ends with
status 1 when one failed.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

TICKS = os.sysconf('SC_CLK_TCK')
HARD_LIMIT = 3600  # seconds on the clock, for one target on a machine that never idles


def cpu_seconds(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    except (OSError, IndexError, ValueError):
        return 0.0


def start(target, build, seeds, idle):
    name = os.path.basename(target)[:-len('_fuzz')]
    corpus = os.path.join(build, 'corpus', name)
    os.makedirs(corpus, exist_ok=True)
    dirs = [corpus]
    if os.path.isdir(os.path.join(seeds, name)):
        dirs.append(os.path.join(seeds, name))
    log = open(os.path.join(build, name + '.log'), 'w')

    def lower():
        if idle:
            os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))

    process = subprocess.Popen([target, '-timeout=10', '-rss_limit_mb=2048',
                                f'-artifact_prefix={build}/crash-{name}-'] + dirs,
                               stdout=log, stderr=subprocess.STDOUT, preexec_fn=lower)
    log.close()
    return {'name': name, 'process': process, 'started': time.monotonic(), 'asked': False}


def main():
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

    waiting = list(args.targets)
    running, failed = [], []
    while waiting or running:
        while waiting and len(running) < max(1, args.jobs):
            running.append(start(waiting.pop(0), args.build, args.seeds, args.idle))
        time.sleep(0.2)
        for run in list(running):
            process = run['process']
            used = cpu_seconds(process.pid)
            if not run['asked'] and (used >= args.cpu_seconds or
                                     time.monotonic() - run['started'] > HARD_LIMIT):
                process.send_signal(signal.SIGUSR1)
                run['asked'], run['used'] = True, used
            status = process.poll()
            if status is None:
                continue
            running.remove(run)
            if status == 0:
                print(f"fuzzed {run['name']} for {run.get('used', 0.0):.1f} s of processor time", flush=True)
                continue
            failed.append(run['name'])
            with open(os.path.join(args.build, run['name'] + '.log'), errors='replace') as log:
                print(''.join(log.readlines()[-40:]), end='')
            print(f"fuzz target {run['name']} failed (status {status})", flush=True)
    if failed:
        print('fuzz targets failed: ' + ' '.join(failed))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
