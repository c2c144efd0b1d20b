#!/usr/bin/env python3
"""Blank-page detection over many PDF files with Dask, one JSON line per file.

    python3 examples/dask_batch.py [--workers N] [--scheduler ADDRESS]
                                   [--rule scan|light] [--threshold T]
                                   [--margin MM] [--speck MM2] [--contrast N]
                                   [--max-ink MM2] [--faint MM2]
                                   [--paper-tone N] [--paper-tint N]
                                   [--split-pages N] PATH...

Each PATH is a PDF file or a folder, searched recursively for *.pdf (in sorted order). Every
file becomes one task; the output lines come in input order, byte for byte as the tool's
`leafsift detect --json` writes them: {"file":...,"blank":[...]} or {"file":...,"error":...},
in UTF-8 whatever the locale, a file name's bytes that are not UTF-8 written as \\udcXX. The
exit status is 1 when some file failed.

The rule is the tool's: the scan rule by default (for scanned paper: near-blank pages are
kept, scanner edges, punch holes, dust and show-through do not count), with its settings
--margin ... --paper-tint; --rule light, or a threshold -t T alone, for the plain light
rule of born-digital files. A setting of the other rule is a usage error.

The library serves one call at a time in a process, so the work is spread over processes:
--workers N (default: the number of cores) starts a local cluster of N single-threaded
worker processes; --workers 0 runs everything in this process, without Dask.

A single large file need not keep one worker busy while the others idle: with
--split-pages N every file is judged in ranges of N pages (1-N, N+1-2N, ...), each range a
task of its own, and the ranges' blank pages are merged in page order into the file's one
line. A file's page count is not known before it is read, so its first range goes out alone;
when it comes back full, the following ranges go out as many at a time as there are workers,
until a range comes back short (a range past the last page costs only the file's loading).
Files of fewer than N pages are judged in one task. Each range is judged by one
call of its own with a work budget of its own, so a file so heavy that one call over it
would stop drawing its later pages (they are kept, unread) may see more of them judged when
split; for every other file the lines are the same either way.

On several machines, start a scheduler on one host and workers on each machine:

    host$    dask scheduler                                     # listens on tcp://HOST:8786
    each$    dask worker tcp://HOST:8786 --nthreads 1 --nworkers 2

(`dask` runs Debian's interpreter; when leafsift lives in a venv, start the same programs
with that venv's python as `python -m distributed.cli.dask_scheduler` and
`python -m distributed.cli.dask_worker ...`.)
then run this script anywhere with --scheduler tcp://HOST:8786. Every worker needs the
leafsift package installed (pip install ./bindings/python with LEAFSIFT_LIBRARY set), and
the files must be on a path that every worker sees under the same name (a shared mount):
the tasks carry file names, not file contents. One thread per worker process: the library
serves one call at a time per process.

Dask's nanny starts worker processes with MALLOC_TRIM_THRESHOLD_=65536, which hands each
page raster back to the system as soon as it is freed, and costs leafsift 10-20% of its
speed. The local cluster of --workers N leaves it out; on remote hosts, start one
`dask_worker --no-nanny --nthreads 1 tcp://HOST:8786` per core instead to avoid it.
"""
import argparse
import json
import os
import re
import sys

# flag -> keyword option of leafsift.detect
SCAN_FLAGS = {"--margin": "margin_mm", "--speck": "speck_mm2", "--contrast": "contrast",
              "--max-ink": "max_ink_mm2", "--faint": "faint_mm2",
              "--paper-tone": "min_paper_tone", "--paper-tint": "max_paper_tint"}

# The surrogates os.fsdecode makes of bytes that are not UTF-8: they cannot be encoded, so
# they are written as escapes, as the tool writes them.
_SURROGATES = re.compile('[\udc80-\udcff]')


def json_line(result):
    """result as the tool writes it: compact, UTF-8, one line. json.loads reads an escaped
    surrogate back into the same str, and os.fsencode turns that into the same bytes."""
    text = json.dumps(result, ensure_ascii=False, separators=(",", ":"))
    return (_SURROGATES.sub(lambda m: f"\\u{ord(m.group()):04x}", text) + "\n").encode("utf-8")


def find_pdfs(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            found = []
            for folder, _, names in os.walk(path):
                found.extend(os.path.join(folder, n) for n in names
                             if n.lower().endswith(".pdf"))
            files.extend(sorted(found))
        else:
            files.append(path)
    return files


def detect_one(path, options):
    # Imported here so that each worker process loads the library once, on its first task,
    # and the scheduler's process never needs it.
    import leafsift
    try:
        return {"file": path, "blank": leafsift.detect(path, **options)}
    except (leafsift.LeafsiftError, OSError) as e:
        return {"file": path, "error": str(e)}


def judge_range(path, options, first, last):
    # analyze lists the pages of the range that the file has, so the caller learns where the
    # file ends; its verdicts are those of detect.
    import leafsift
    try:
        pages = leafsift.analyze(path, pages=f"{first}-{last}", **options)
    except (leafsift.LeafsiftError, OSError) as e:
        return {"error": str(e)}
    return {"blank": [p["page"] for p in pages if p["blank"]], "count": len(pages)}


class SplitFile:
    """One file judged in ranges of `size` pages: which ranges went out and what came back."""

    def __init__(self, path, size):
        self.path, self.size = path, size
        self.results = {}   # range index -> judge_range's result
        self.submitted = 0  # ranges 0 .. submitted-1 have gone out
        self.end = None     # the index of the file's last range, once a range came back short

    def pages(self, k):
        return k * self.size + 1, (k + 1) * self.size

    def take(self, k, result):
        self.results[k] = result
        # A failure ends the file as a short range does: its line is the error.
        if "error" in result or result["count"] < self.size:
            if self.end is None or k < self.end:
                self.end = k

    def done(self):
        return self.end is not None and all(k in self.results for k in range(self.end + 1))

    def line(self):
        blank = []
        for k in range(self.end + 1):
            result = self.results[k]
            if "error" in result:
                return {"file": self.path, "error": result["error"]}
            blank += result["blank"]
        return {"file": self.path, "blank": blank}


def run_sequential(files, options, split_pages):
    for f in files:
        if not split_pages:
            yield detect_one(f, options)
            continue
        split = SplitFile(f, split_pages)
        while not split.done():
            split.take(split.submitted, judge_range(f, options, *split.pages(split.submitted)))
            split.submitted += 1
        yield split.line()


def run_dask(files, options, workers, scheduler, split_pages=0):
    import dask
    from dask.distributed import Client, LocalCluster

    if scheduler:
        cluster = None
        client = Client(scheduler)
    else:
        # The nanny's MALLOC_TRIM_THRESHOLD_ would have every page raster returned to the
        # system and mapped again for the next page; workers keep the C library's own
        # adaptive default.
        environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
        environ.pop("MALLOC_TRIM_THRESHOLD_", None)
        with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
        client = Client(cluster)
    try:
        if split_pages:
            yield from _split_over(client, files, options, split_pages)
            return
        # Largest files first, so a big file does not start last and leave the other workers
        # idle at the end; the results are put back in input order.
        order = sorted(range(len(files)), key=lambda i: -_size(files[i]))
        futures = {i: client.submit(detect_one, files[i], options, pure=False,
                                    priority=len(files) - rank)
                   for rank, i in enumerate(order)}
        # Each line goes out as soon as it and every line before it are known, so a long run
        # shows its progress and its output can be piped on.
        for i in range(len(files)):
            yield futures[i].result()
            del futures[i]
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def _split_over(client, files, options, size):
    from dask.distributed import as_completed

    order = sorted(range(len(files)), key=lambda i: -_size(files[i]))
    priority = {i: len(files) - rank for rank, i in enumerate(order)}
    window = max(1, sum(client.nthreads().values()))
    splits = {i: SplitFile(files[i], size) for i in range(len(files))}
    jobs = {}  # future key -> (file index, range index)
    pending = as_completed()

    def submit(i):
        split = splits[i]
        first, last = split.pages(split.submitted)
        future = client.submit(judge_range, files[i], options, first, last, pure=False,
                               priority=priority[i])
        jobs[future.key] = (i, split.submitted)
        split.submitted += 1
        pending.add(future)

    for i in order:
        submit(i)
    lines, next_line = {}, 0
    for future in pending:
        i, k = jobs.pop(future.key)
        split = splits[i]
        split.take(k, future.result())
        # Ranges still out past the file's end come back empty and are not waited for.
        while split.end is None and split.submitted - len(split.results) < window:
            submit(i)
        if i not in lines and split.done():
            lines[i] = split.line()
        while next_line in lines:
            yield lines.pop(next_line)
            next_line += 1


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("paths", nargs="+", metavar="PATH", help="PDF file or folder")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                   help="worker processes of a local cluster; 0 runs in this process")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="use the cluster of this scheduler, e.g. tcp://HOST:8786")
    p.add_argument("--rule", choices=["scan", "light"],
                   help="scan (the default) for scanned paper, light for born-digital files")
    p.add_argument("--threshold", "-t", type=int, metavar="T",
                   help="the light rule's percentage, 1..100 (default 99); implies --rule light")
    for flag, key in SCAN_FLAGS.items():
        p.add_argument(flag, dest=key, type=float, metavar="N", help="a scan rule setting")
    p.add_argument("--split-pages", type=int, default=0, metavar="N",
                   help="judge every file in ranges of N pages over the workers")
    args = p.parse_args(argv)
    if args.workers < 0:
        p.error("--workers must be 0 or more")
    if args.split_pages < 0:
        p.error("--split-pages must be 0 (no split) or more")
    # Checked here, where the usage error belongs, rather than by the binding in a worker.
    implied = ""
    if args.rule is None:
        args.rule = "scan" if args.threshold is None else "light"
        implied = " (--threshold alone implies --rule light)"
    if args.rule == "scan" and args.threshold is not None:
        p.error("--threshold applies only to --rule light")
    if args.rule == "light":
        for flag, key in SCAN_FLAGS.items():
            if getattr(args, key) is not None:
                p.error(f"{flag} applies only to --rule scan{implied}")
    return args


def main(argv=None):
    args = parse_args(argv)
    options = {"rule": args.rule}
    if args.threshold is not None:
        options["threshold"] = args.threshold
    options.update({k: getattr(args, k) for k in SCAN_FLAGS.values()
                    if getattr(args, k) is not None})
    # Names are handed around as str; os.fsdecode keeps bytes that are not UTF-8 as
    # surrogates, which leafsift turns back into the same bytes.
    files = [os.fsdecode(f) for f in find_pdfs(args.paths)]
    if args.workers == 0 and not args.scheduler:
        results = run_sequential(files, options, args.split_pages)
    else:
        results = run_dask(files, options, args.workers, args.scheduler, args.split_pages)
    status = 0
    # Bytes, not print(): the lines are UTF-8 whatever encoding the locale gives sys.stdout.
    out = sys.stdout.buffer
    for r in results:
        out.write(json_line(r))
        out.flush()
        if "error" in r:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
