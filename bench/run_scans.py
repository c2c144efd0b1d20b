#!/usr/bin/python3
"""Times leafsift on the 500-page scans of bench/make_scans.py beside MuPDF and poppler.

On each file, in one run, each of these is timed:

    LEAFSIFT detect FILE                 (light rule)
    LEAFSIFT detect --rule scan FILE     (scan rule)
    mutool draw -r 48 -c rgb -F pnm -o /dev/null FILE
    pdftoppm -r 48 FILE > /dev/null
    the floor, one process per page over the pictures NAME.images lists: djpeg -scale 1/8 over
    each JPEG (decoding no more than the DC coefficients of every block), tiffinfo -D over the
    TIFF each G4 strip was taken from (a full decode)

The runs alternate (one of each per round, the order turned by one each round) so that a change in
the machine's load falls on all of them alike; each figure is the median of the rounds' wall times,
with the peak resident memory of the child as GNU time reports it (none for the floor, whose
processes are spawned directly so that its time stays the decoders' own). With --baseline OLD the
two leafsift runs are also made with OLD in the same rounds and printed beside; a difference in
their verdicts is reported. The last lines are two Markdown tables: wall time, ratio to mutool and
peak memory under both rules with the tools, the floor and the file sizes beside them; and the
processor time (user + system) of the same runs, which a shared machine's load disturbs less.

usage: run_scans.py LEAFSIFT [--baseline OLD] [--dir DIR] [--runs N] [--only NAME ...]
Needs Debian's python3, time, mupdf-tools, poppler-utils, libjpeg-turbo-progs, libtiff-tools.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

# Beside the repository, never inside it: the files take about 390 MB.
DEFAULT_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                           "scan-bench"))

FILES = [
    ("grey-jpeg-200", "grey JPEG, 200 dpi"),
    ("colour-jpeg-300", "colour JPEG, 300 dpi"),
    ("g4-300", "black-and-white fax G4, 300 dpi"),
    ("text-500", "text, born digital"),
]
FLOOR_JPEG = "djpeg -scale 1/8"
FLOOR_G4 = "tiffinfo -D"


class Run:
    """One timed child: wall seconds, CPU seconds, peak memory in kB, exit code and its output."""

    def __init__(self, wall, user, sys_, rss_kb, code, out):
        self.wall, self.user, self.sys, self.rss_kb, self.code, self.out = (
            wall, user, sys_, rss_kb, code, out)


def spawn_wait(argv, out_path, err_path):
    """Runs argv with stdout and stderr sent to the two paths; returns its wait status and usage.
    posix_spawn and wait4 keep the parent's own cost out of the child's figures."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, out_path, flags, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, err_path, flags, 0o644)]
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage


def time_command(argv, tmp, keep_output):
    """One run of argv. Its peak memory is taken by GNU time: a child spawned from this script
    starts its ru_maxrss at the script's own size (Linux carries the old image's high-water mark
    over exec), while time's child starts from time's own megabyte."""
    out = os.path.join(tmp, "out") if keep_output else "/dev/null"
    err, rss = os.path.join(tmp, "err"), os.path.join(tmp, "rss")
    start = time.perf_counter()
    code, usage = spawn_wait(["/usr/bin/time", "-f", "%M", "-o", rss] + argv, out, err)
    wall = time.perf_counter() - start
    text = open(out).read() if keep_output else ""
    if code != 0:
        sys.stderr.write(f"{' '.join(argv)}: exit {code}\n{open(err).read()[-2000:]}")
    rss_kb = int(open(rss).read().split()[-1])
    return Run(wall, usage.ru_utime, usage.ru_stime, rss_kb, code, text)


def time_floor(command, pictures, tmp):
    """One decoder run over every page's picture, one after another."""
    err = os.path.join(tmp, "err")
    user = sys_ = 0.0
    worst = 0
    start = time.perf_counter()
    for picture in pictures:
        code, usage = spawn_wait(command + [picture], "/dev/null", err)
        user += usage.ru_utime
        sys_ += usage.ru_stime
        worst = worst or code
    wall = time.perf_counter() - start
    return Run(wall, user, sys_, 0, worst, "")


def verdict(run):
    """The blank pages leafsift printed (the part after the tab), or its failure."""
    if run.code != 0:
        return f"exit {run.code}"
    return run.out.rstrip("\n").split("\t", 1)[-1]


def count_blank(v):
    return "failed" if not v.startswith("[") else f"{len([p for p in v[1:-1].split(',') if p])} blank"


def measure(jobs, runs):
    """Runs every job once per round, the order turned by one each round."""
    results = {name: [] for name, _ in jobs}
    for r in range(runs):
        turn = jobs[r % len(jobs):] + jobs[:r % len(jobs)]
        for name, job in turn:
            results[name].append(job())
            print(f"  round {r + 1}: {name:<18} {results[name][-1].wall:8.2f} s",
                  file=sys.stderr, flush=True)
    return results


def median(runs, field="wall"):
    return statistics.median(getattr(r, field) for r in runs)


def fmt_s(s):
    return f"{s:.2f} s" if s < 10 else f"{s:.1f} s"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("leafsift", help="the leafsift tool to time")
    ap.add_argument("--baseline", metavar="OLD", help="an older leafsift to time beside it")
    ap.add_argument("--dir", default=DEFAULT_DIR, help="where make_scans.py wrote the files")
    ap.add_argument("--runs", type=int, default=3, help="rounds; each figure is their median")
    ap.add_argument("--only", nargs="+", metavar="NAME", help="only these files, e.g. g4-300")
    args = ap.parse_args()

    tools = [("new", os.path.abspath(args.leafsift))]
    if args.baseline:
        tools.insert(0, ("old", os.path.abspath(args.baseline)))
    for _, binary in tools:
        if not os.access(binary, os.X_OK):
            sys.exit(f"{binary}: not an executable")
    label = {"old": "old ", "new": "new "} if args.baseline else {"new": ""}

    print(f"leafsift: {tools[-1][1]}" + (f"\nbaseline: {tools[0][1]}" if args.baseline else ""))
    print(f"load average at start: {os.getloadavg()[0]:.2f}; {args.runs} rounds, median wall time")
    rows = []
    for name, title in FILES:
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.dir, name + ".pdf")
        if not os.path.exists(path):
            print(f"{path}: missing (run bench/make_scans.py {args.dir})")
            continue
        size = os.path.getsize(path)
        print(f"\n{name}.pdf ({size / 1e6:.1f} MB)", file=sys.stderr, flush=True)
        with tempfile.TemporaryDirectory() as tmp:
            results = measure(file_jobs(path, tools, label, tmp), args.runs)
        print_file(f"{name}.pdf, {title}, {size / 1e6:.1f} MB", results, bool(args.baseline))
        rows.append((title, size, results, median(results["mutool"])))
    print(f"\nload average at end: {os.getloadavg()[0]:.2f}\n")
    print_table(rows, [who for who, _ in tools], label)


def file_jobs(path, tools, label, tmp):
    """The timed runs on one file, each a name and a call that makes one run."""
    jobs = []
    for rule in ("light", "scan"):
        for who, binary in tools:
            argv = [binary, "detect"] + (["--rule", "scan"] if rule == "scan" else []) + [path]
            jobs.append((f"{label[who]}leafsift {rule}", lambda a=argv: time_command(a, tmp, True)))
    mutool = ["mutool", "draw", "-q", "-r", "48", "-c", "rgb", "-F", "pnm", "-o", "/dev/null", path]
    jobs.append(("mutool", lambda: time_command(mutool, tmp, False)))
    jobs.append(("pdftoppm", lambda: time_command(["pdftoppm", "-r", "48", path], tmp, False)))
    images = path[:-4] + ".images"
    if os.path.exists(images):
        pictures = open(images).read().split()
        if all(p.endswith(".jpg") for p in pictures):
            jobs.append((FLOOR_JPEG, lambda: time_floor(["djpeg", "-scale", "1/8"], pictures, tmp)))
        tiffs = [p[:-3] + ".tif" for p in pictures if p.endswith(".g4")]
        if len(tiffs) == len(pictures) and all(map(os.path.exists, tiffs)):
            jobs.append((FLOOR_G4, lambda: time_floor(["tiffinfo", "-D"], tiffs, tmp)))
    return jobs


def print_file(heading, results, baseline):
    """Every run on one file: medians, the ratio to mutool, peak memory and leafsift's verdicts."""
    mutool = median(results["mutool"])
    print(f"\n{heading}")
    print(f"  {'':<20} {'wall':>9} {'x mutool':>9} {'user':>8} {'sys':>8} {'peak MB':>8}  result")
    for job, runs in results.items():
        wall = median(runs)
        peak = max(r.rss_kb for r in runs) / 1024
        result = ""
        if job.endswith(("light", "scan")):
            verdicts = {verdict(r) for r in runs}
            result = count_blank(next(iter(verdicts))) if len(verdicts) == 1 else "VARIES"
        elif any(r.code for r in runs):
            result = "failed"
        print(f"  {job:<20} {fmt_s(wall):>9} {wall / mutool:>8.2f}x {median(runs, 'user'):>8.2f}"
              f" {median(runs, 'sys'):>8.2f} {f'{peak:.0f}' if peak else '-':>8}  {result}")
    for rule in ("light", "scan") if baseline else ():
        old = {verdict(r) for r in results[f"old leafsift {rule}"]}
        new = {verdict(r) for r in results[f"new leafsift {rule}"]}
        if old != new:
            print(f"  VERDICTS DIFFER under the {rule} rule: old {sorted(old)} new {sorted(new)}")


def print_table(rows, whos, label):
    """The summary in the form of the issue's table, old and new side by side with --baseline."""
    head = ["500-page document (file size)"]
    for who in whos:
        head += [f"{label[who]}leafsift light", f"{label[who]}leafsift scan rule"]
    head += ["mutool", "pdftoppm", "floor"]
    head += [f"{label[who]}leafsift peak memory (light / scan)" for who in whos]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for title, size, results, mutool in rows:
        cells = [f"{title} ({size / 1e6:.0f} MB)"]
        for who in whos:
            for rule in ("light", "scan"):
                wall = median(results[f"{label[who]}leafsift {rule}"])
                cells.append(f"{fmt_s(wall)} ({wall / mutool:.2f}x)")
        cells += [fmt_s(mutool), fmt_s(median(results["pdftoppm"]))]
        floor = [(n, results[n]) for n in (FLOOR_JPEG, FLOOR_G4) if n in results]
        cells.append(" ".join(f"{n}: {fmt_s(median(r))} ({median(r, 'user') + median(r, 'sys'):.2f} s cpu)"
                              for n, r in floor) or "-")
        for who in whos:
            peaks = [max(r.rss_kb for r in results[f"{label[who]}leafsift {rule}"]) / 1024
                     for rule in ("light", "scan")]
            cells.append(f"{peaks[0]:.0f} / {peaks[1]:.0f} MB")
        print("| " + " | ".join(cells) + " |")
    # On a shared machine the wall times rise with the others' load; processor time much less.
    print("\nProcessor time (user + system, medians) of the same runs:\n")
    jobs = [f"{label[who]}leafsift {rule}" for who in whos for rule in ("light", "scan")]
    jobs += ["mutool", "pdftoppm", FLOOR_JPEG, FLOOR_G4]
    print("| 500-page document | " + " | ".join(jobs) + " |")
    print("|" + "---|" * (len(jobs) + 1))
    for title, size, results, mutool in rows:
        cpu = {j: median(results[j], "user") + median(results[j], "sys") for j in jobs if j in results}
        cells = [title] + [f"{cpu[j]:.2f} s ({cpu[j] / cpu['mutool']:.2f}x)" if j in cpu else "-"
                           for j in jobs]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
