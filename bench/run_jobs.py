#!/usr/bin/python3
"""Times `leafsift detect` over whole folders with one worker process and with several.

Each round runs, in turn (the order turned by one each round, so that a change in the machine's
load falls on every setting alike):

    LEAFSIFT detect -q -j N [RULE] FOLDER...     for each N of --jobs (default 1 2)

and checks that every setting printed the same answers, byte for byte, in the same order. The
last lines give, per N, the median wall time, the processor time (user + system of the tool and
its workers) and the speed-up over the first N.

usage: run_jobs.py LEAFSIFT [--jobs 1 2] [--runs N] [--rule light|scan] [FOLDER...]
(default folders: ../shared/corpus/external, beside the checkout)
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def run_once(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, r.returncode, r.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("leafsift")
    ap.add_argument("folders", nargs="*",
                    default=[os.path.join(here, "..", "..", "shared", "corpus", "external")])
    ap.add_argument("--jobs", type=int, nargs="+", default=[1, 2])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rule", choices=("light", "scan"), default="scan")
    a = ap.parse_args()
    for f in a.folders:
        if not os.path.isdir(f):
            sys.exit("no folder %s" % f)
    walls = {n: [] for n in a.jobs}
    cpus = {n: [] for n in a.jobs}
    answers = {}
    for rnd in range(a.runs):
        order = a.jobs[rnd % len(a.jobs):] + a.jobs[:rnd % len(a.jobs)]
        for n in order:
            cmd = [a.leafsift, "detect", "-q", "-j", str(n), "--rule", a.rule] + a.folders
            wall, cpu, rc, out = run_once(cmd)
            walls[n].append(wall)
            cpus[n].append(cpu)
            answers.setdefault(n, out)
            if answers[n] != out or answers[a.jobs[0]] != out:
                print("jobs %d: answers differ from jobs %d" % (n, a.jobs[0]))
            print("round %d, -j %d: %.1f s wall, %.1f s cpu, exit %d" % (rnd + 1, n, wall, cpu, rc),
                  flush=True)
    lines = answers[a.jobs[0]].count(b"\n")
    base = statistics.median(walls[a.jobs[0]])
    print("%d files answered, identical across settings: %s" %
          (lines, all(v == answers[a.jobs[0]] for v in answers.values())))
    print("| jobs | median wall s | median cpu s | speed-up |")
    print("|---|---|---|---|")
    for n in a.jobs:
        w = statistics.median(walls[n])
        print("| %d | %.1f | %.1f | %.2fx |" % (n, w, statistics.median(cpus[n]), base / w))


if __name__ == "__main__":
    main()
