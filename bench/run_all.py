#!/usr/bin/env python3
"""Runs every benchmark program and prints one table of what they measured.

    bench/run_all.py [--build DIR] [--no-build] [--only REGEX] [--quick] [--timeout S]

Builds the benchmarks in DIR (default build/bench: optimised as run.sh builds, with the
tests' kits that some benchmarks use), then runs each *_bench program in turn, alone: a
full run (warm-up, five repetitions interleaved at random) or with --quick a short smoke
run whose figures are not worth quoting. Prints one row per pair that the programs
report (see bench/support/BenchMain.h): the program and case, our median time, the
reference's median time, the ratio ours/reference of the medians and its range over our
repetitions (below 1 means ours is faster). Rows "vs plain" compare with a plain loop of
our own instead of a library. The machine's load is printed before and after the runs:
give it with any figure quoted from the table.
"""
import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ANSI = re.compile(r'\x1b\[[0-9;]*m')
RATIO = re.compile(r'^ratio (\S+)( vs plain)? +([\d.]+) +\(ours ([\d.]+)\.\.([\d.]+), (\d+)\+(\d+) runs; '
                   r'ours ([\d.e+-]+) (\w+), (?:reference|plain) ([\d.e+-]+) (\w+)\)$')


def load():
    one, five, _ = os.getloadavg()
    return f'load average {one:.1f} (1 min), {five:.1f} (5 min) on {os.cpu_count()} cores'


def build(build_dir):
    jobs = os.environ.get('JOBS', '')
    script = (f'source "{ROOT}/scripts/env.sh" && '
              f'cmake -S "{ROOT}" -B "{build_dir}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo '
              f'-DVELMORA_TESTS=ON -DVELMORA_BENCH=ON >/dev/null && '
              f'cmake --build "{build_dir}" -j "${{JOBS:-{jobs or os.cpu_count()}}}" --target velmora_benches')
    return subprocess.run(['bash', '-c', script]).returncode == 0


def run(program, quick, timeout):
    """(rows, problem): the ratio rows a program printed, and what went wrong, if anything."""
    args = [program, '--benchmark_color=false'] + (
        ['--benchmark_min_time=0.01', '--benchmark_repetitions=2'] if quick else [])
    try:
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors='replace', timeout=timeout, cwd=os.path.dirname(program))
    except subprocess.TimeoutExpired:
        return [], f'did not end within {timeout} s'
    rows = []
    for line in done.stdout.splitlines():
        m = RATIO.match(ANSI.sub('', line).strip())
        if m:
            rows.append(m.groups())
    problem = None
    if done.returncode != 0:
        problem = f'exit status {done.returncode}: ' + ' | '.join(done.stdout.strip().splitlines()[-3:])
    elif not rows:
        problem = 'printed no ratio'
    return rows, problem


def fmt_time(value, unit):
    return f'{float(value):.4g} {unit}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'bench'))
    parser.add_argument('--no-build', action='store_true', help='run what DIR holds')
    parser.add_argument('--only', default='', help='run the programs whose name matches')
    parser.add_argument('--quick', action='store_true', help='smoke runs: figures not to be quoted')
    parser.add_argument('--timeout', type=int, default=1200, help='seconds per program')
    options = parser.parse_args()

    build_dir = os.path.abspath(options.build)
    if not options.no_build and not build(build_dir):
        print('the benchmarks did not build', file=sys.stderr)
        return 1
    bench_dir = os.path.join(build_dir, 'bench')
    programs = sorted(os.path.join(bench_dir, n) for n in os.listdir(bench_dir)
                      if n.endswith('_bench') and re.search(options.only, n)
                      and os.access(os.path.join(bench_dir, n), os.X_OK)) if os.path.isdir(bench_dir) else []
    if not programs:
        print(f'no benchmark programs in {bench_dir}', file=sys.stderr)
        return 1

    before = load()
    started = time.time()
    table, problems = [], []
    for program in programs:
        name = os.path.basename(program)[:-len('_bench')]
        print(f'running {name} ...', file=sys.stderr, flush=True)
        rows, problem = run(program, options.quick, options.timeout)
        if problem:
            problems.append(f'{name}: {problem}')
        for label, plain, ratio, lo, hi, _, _, ours, ours_unit, ref, ref_unit in rows:
            case = label.replace('/ours', '') + (' (vs plain)' if plain else '')
            table.append((f'{name} {case}', fmt_time(ours, ours_unit), fmt_time(ref, ref_unit),
                          f'{float(ratio):.2f}', f'{float(lo):.2f}..{float(hi):.2f}'))
    after = load()

    print(f'Before: {before}. After: {after}. {len(programs)} programs in {time.time() - started:.0f} s'
          + (' (quick smoke runs: not figures to quote)' if options.quick else '') + '.')
    print()
    header = ('bench', 'ours', 'reference', 'ratio', 'range')
    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    for row in [header, tuple('-' * w for w in widths)] + table:
        print('| ' + ' | '.join(c.ljust(w) for c, w in zip(row, widths)) + ' |')
    if problems:
        print()
        for p in problems:
            print(f'problem: {p}')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
