#!/usr/bin/python3
"""Judges a copy that remove wrote by what it means rather than by its bytes, with qpdf --json
(version 2) and pdftoppm as readers that owe nothing to this system.

  copy_meaning.py IN OUT --removed 2,5          one copy: a line per fault, then a summary line
  copy_meaning.py --corpus DIR... --tool PATH   remove over every PDF of the folders, each copy
                  [--tool-arg ARG]... [-j N]    judged, then totals for the closing note

A kept page must reach the copy with everything that concerned it: the outline entries, named
destinations and links that point at it (at its new position; a destination to a removed page
goes to the next kept page, or the previous one when none follows), the label it showed, the
form fields whose widgets it holds with their values, and its look (annotations included). The
document's /Info entries, /Lang and XMP metadata stay as they were, and the copy passes
qpdf --check wherever its input does. Exit 0 when nothing is at fault, 1 on any fault, 77 when
the corpus mode finds no corpus or qpdf or pdftoppm is missing (a test skips on it).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Depth allowed in any walk over the document's objects (outline levels, name and number tree
# levels, chains of references): damaged files loop, and a bound keeps the judge finite.
MAX_DEPTH = 64
# Mean difference in grey levels (0..255) between a kept page and its original at 48 dpi that
# still counts as the same look: anti-aliasing of a page drawn through another route moves a few
# edge pixels, a lost annotation or image moves far more.
RENDER_TOLERANCE = 1.0
TIMEOUT = 300
READ_TIMEOUT = 120  # one reading of one file by qpdf or pdftoppm
# A label range may start anywhere; numerals and letters beyond this would only cost memory.
LARGEST_LABEL_NUMBER = 100000

REF = re.compile(r"^(\d+) (\d+) R$")
COUNTED = ("outline", "links", "dests", "fields", "labels")


def run(args, timeout=TIMEOUT, text=True):
    try:
        if text:
            return subprocess.run(args, capture_output=True, timeout=timeout, encoding="utf-8",
                                  errors="replace")
        return subprocess.run(args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


class Doc:
    """One file as qpdf reads it: its objects, its pages in order, its labels and form."""

    def __init__(self, path):
        self.path = path
        self.ok = False
        # Not the "pages" or "outlines" keys: qpdf follows the outline for them and does not
        # come back from an outline that loops. The page list is read from the tree instead.
        keys = ["--json-key=qpdf", "--json-key=pagelabels"]
        p = run(["qpdf", "--json=2"] + keys + ["--json-key=acroform", path], timeout=READ_TIMEOUT)
        # 3 is qpdf's "warnings": a damaged file it repaired, whose JSON is still whole. qpdf's
        # form reader gives up on some annotation arrays that the rest of it reads; the file is
        # then read without its form, and the form is not compared.
        self.form_read = True
        if p is not None and p.returncode not in (0, 3):
            self.form_read = False
            p = run(["qpdf", "--json=2"] + keys + [path], timeout=READ_TIMEOUT)
        if p is None or p.returncode not in (0, 3):
            return
        try:
            d = json.loads(p.stdout)
        except ValueError:
            return
        self.ok = True
        self.objs = d["qpdf"][1]
        self.trailer = self.objs.get("trailer", {}).get("value", {})
        self.label_ranges = d.get("pagelabels", [])
        self.fields = d.get("acroform", {}).get("fields", [])
        self.root = self.get(self.trailer.get("/Root"))
        if not isinstance(self.root, dict):
            self.root = {}
        self.page_refs = self.page_tree()
        self.position = {ref: i + 1 for i, ref in enumerate(self.page_refs)}
        self._names = None

    def page_tree(self):
        """Page objects in order. qpdf has already mended the tree it writes out (a page met
        twice is given a copy of its own), so its order is the one qpdf's page numbers use."""
        out, seen, stack = [], set(), [(self.root.get("/Pages"), 0)]
        while stack:
            ref, depth = stack.pop()
            if not isinstance(ref, str) or ref in seen or depth > MAX_DEPTH:
                continue
            seen.add(ref)
            node = self.get(ref)
            if not isinstance(node, dict):
                continue
            kids = self.get(node.get("/Kids"))
            if node.get("/Type") == "/Page" or not isinstance(kids, list):
                out.append(ref)
            else:
                stack.extend((k, depth + 1) for k in reversed(kids))
        return out

    @property
    def count(self):
        return len(self.page_refs)

    def get(self, value, depth=0):
        """The value behind a reference (a stream gives its dictionary); None when it is absent."""
        while isinstance(value, str) and REF.match(value) and depth < MAX_DEPTH:
            entry = self.objs.get("obj:" + value)
            if entry is None:
                return None
            value = entry["stream"]["dict"] if "stream" in entry else entry.get("value")
            depth += 1
        return value

    def resolved(self, value, depth=0):
        """A value with the references inside it followed, so that two files that number
        their objects differently compare equal; bounded, as a value may hold itself."""
        value = self.get(value)
        if depth >= 8:
            return value
        if isinstance(value, dict):
            return {k: self.resolved(v, depth + 1) for k, v in value.items()}
        if isinstance(value, list):
            return [self.resolved(v, depth + 1) for v in value]
        return value

    def key(self, d, k):
        d = self.get(d)
        return self.get(d.get(k)) if isinstance(d, dict) else None

    # Named destinations: the old /Dests dictionary (keys are names) and the /Names tree
    # (keys are strings), both as the resolver sees them.
    def names(self):
        if self._names is None:
            self._names = {}
            dests = self.key(self.root, "/Dests")
            if isinstance(dests, dict):
                self._names.update(dests)
            tree = self.key(self.key(self.root, "/Names"), "/Dests")
            self._names.update(self.tree_items(tree, "/Names"))
        return self._names

    def tree_items(self, node, leaf_key):
        """Key-value pairs of a name or number tree, in the order met; cycles and broken kids
        are left out."""
        out, seen, stack = [], set(), [(node, 0)]
        while stack:
            ref, depth = stack.pop()
            if depth > MAX_DEPTH or (isinstance(ref, str) and ref in seen):
                continue
            if isinstance(ref, str):
                seen.add(ref)
            n = self.get(ref)
            if not isinstance(n, dict):
                continue
            pairs = self.get(n.get(leaf_key))
            if isinstance(pairs, list):
                out.extend((self.get(pairs[i]), pairs[i + 1]) for i in range(0, len(pairs) - 1, 2))
            kids = self.get(n.get("/Kids"))
            if isinstance(kids, list):
                stack.extend((k, depth + 1) for k in reversed(kids))
        return out

    def dest_page(self, dest, depth=0):
        """The 1-based page a destination shows, or None when it shows none of this file's."""
        if depth > MAX_DEPTH:
            return None
        dest = self.get(dest)
        if isinstance(dest, str) and (dest.startswith("/") or dest[:2] in ("u:", "b:")):
            return self.dest_page(self.names().get(dest), depth + 1)
        if isinstance(dest, dict):
            return self.dest_page(dest.get("/D"), depth + 1)
        if isinstance(dest, list) and dest:
            target = dest[0]
            if isinstance(target, str):
                return self.position.get(target)
            # A page number where a page object belongs: some producers write it for a local
            # destination too, and viewers follow it.
            if isinstance(target, int) and 0 <= target < self.count:
                return target + 1
        return None

    def action_target(self, holder):
        """What a link or outline entry does: ("page", N or None), ("uri", text),
        ("action", kind) or ("none",)."""
        if "/Dest" in holder:
            return ("page", self.dest_page(holder["/Dest"]))
        action = self.get(holder.get("/A"))
        if isinstance(action, dict):
            kind = self.get(action.get("/S"))
            if kind == "/GoTo":
                return ("page", self.dest_page(action.get("/D")))
            if kind == "/URI":
                return ("uri", self.get(action.get("/URI")))
            return ("action", str(kind))
        return ("none",)

    def outline(self):
        """Outline entries in reading order as (titles from the top, target)."""
        out, seen = [], set()

        def walk(first, path, depth):
            ref = first
            while isinstance(ref, str) and ref not in seen and depth <= MAX_DEPTH:
                seen.add(ref)
                item = self.get(ref)
                if not isinstance(item, dict):
                    break
                here = path + (text_of(self.get(item.get("/Title"))),)
                out.append((here, self.action_target(item)))
                walk(item.get("/First"), here, depth + 1)
                ref = item.get("/Next")

        top = self.key(self.root, "/Outlines")
        if isinstance(top, dict):
            walk(top.get("/First"), (), 0)
        return out

    def links(self, page):
        """Targets of the link annotations of a 1-based page, in the order of its /Annots."""
        annots = self.key(self.page_refs[page - 1], "/Annots")
        out = []
        for a in annots if isinstance(annots, list) else []:
            a = self.get(a)
            if isinstance(a, dict) and self.get(a.get("/Subtype")) == "/Link":
                out.append(self.action_target(a))
        return out

    def labels(self):
        """The label each page shows, or None when the file has no labels."""
        ranges = sorted((r["index"], r["label"]) for r in self.label_ranges
                        if isinstance(r.get("index"), int) and isinstance(r.get("label"), dict))
        if not ranges:
            return None
        # qpdf fills in a range at page 0 when the file has none; the pages before the file's
        # first range have no label, and a viewer shows their numbers.
        own = [k for k, _ in self.tree_items(self.key(self.root, "/PageLabels"), "/Nums")]
        if ranges[0][0] == 0 and 0 not in own and own:
            ranges = ranges[1:]
        shown, at = [], -1
        for i in range(self.count):
            while at + 1 < len(ranges) and ranges[at + 1][0] <= i:
                at += 1
            # A page before the first range has no label, and a viewer shows its number.
            shown.append(label_text(ranges[at][1], i - ranges[at][0]) if at >= 0 else str(i + 1))
        return shown

    def field_values(self, pages=None):
        """Fully qualified name -> value of the fields with a widget on the given pages (all
        pages when None)."""
        out = {}
        for f in self.fields:
            if pages is None or f.get("pageposfrom1") in pages:
                value = self.resolved(f.get("value"))
                out.setdefault(f.get("fullname"), json.dumps(value, sort_keys=True))
        return out

    def info(self):
        d = self.get(self.trailer.get("/Info"))
        if not isinstance(d, dict) or "/Kids" in d or d.get("/Type") in ("/Pages", "/Page"):
            return {}  # no document information, or a page tree where it should be
        # Entries are text, dates, a name or a number; a dictionary or array here means /Info
        # points at something else (a page tree, in one file), which a copy need not keep.
        return {k: json.dumps(self.get(v), sort_keys=True) for k, v in d.items()
                if not isinstance(self.get(v), (dict, list))}

    def xmp(self):
        """The catalog's XMP packet, decoded; None when there is none."""
        ref = self.root.get("/Metadata")
        m = REF.match(ref) if isinstance(ref, str) else None
        if not m:
            return None
        p = run(["qpdf", "--show-object=" + m.group(1), "--filtered-stream-data", self.path],
                text=False, timeout=READ_TIMEOUT)
        return p.stdout if p is not None and p.returncode in (0, 3) else None


def text_of(value):
    if isinstance(value, str) and value[:2] == "u:":
        return value[2:]
    if isinstance(value, str) and value[:2] == "b:":
        raw = bytes.fromhex(value[2:])
        if raw[:2] == b"\xfe\xff":
            return raw[2:].decode("utf-16-be", "replace")
        return raw.decode("latin-1")
    return "" if value is None else str(value)


def roman(n):
    out = ""
    for value, digits in ((1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"),
                          (90, "xc"), (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"),
                          (4, "iv"), (1, "i")):
        while n >= value:
            out += digits
            n -= value
    return out


def label_text(label, offset):
    """A page label as a viewer shows it: prefix, then the number in the range's style
    (letters run a..z, aa..zz, ...)."""
    style = label.get("/S")
    start = label.get("/St", 1)
    n = (start if isinstance(start, int) else 1) + offset
    if n > LARGEST_LABEL_NUMBER:
        return text_of(label.get("/P")) + str(n)  # past what letters or numerals can sensibly show
    if style == "/D":
        number = str(n)
    elif style in ("/R", "/r"):
        number = roman(n) if n > 0 else ""
        number = number.upper() if style == "/R" else number
    elif style in ("/A", "/a"):
        number = chr(ord("a") + (n - 1) % 26) * ((n - 1) // 26 + 1) if n > 0 else ""
        number = number.upper() if style == "/A" else number
    else:
        number = ""
    return text_of(label.get("/P")) + number


class PageMap:
    """Where each input page went: kept pages to their new position, a removed page to the
    next kept page, or the previous one when none follows."""

    def __init__(self, kept):
        self.kept = kept
        self.new = {p: i + 1 for i, p in enumerate(kept)}

    def moved(self, page):
        if page is None:
            return None
        if page in self.new:
            return self.new[page]
        later = [p for p in self.kept if p > page]
        earlier = [p for p in self.kept if p < page]
        return self.new[later[0]] if later else (self.new[earlier[-1]] if earlier else None)


def show(target):
    if target[0] == "page":
        return "page %s" % target[1] if target[1] is not None else "no page"
    return " ".join(str(t) for t in target)


def want_target(target, pages):
    return ("page", pages.moved(target[1])) if target[0] == "page" else target


def same_target(target, got, pages):
    # A destination the input itself could not follow may be left out or kept as it was.
    if target[0] == "page" and target[1] is None:
        return got[0] in ("page", "none")
    return want_target(target, pages) == got


class Judgement:
    def __init__(self):
        self.faults = []  # (kind, text)
        self.before = {k: 0 for k in COUNTED}
        self.after = {k: 0 for k in COUNTED}
        self.pages = None  # the copy's page count, when qpdf reads it
        self.uncompared = None  # why the copy could not be held to its input, when it could not

    def fault(self, kind, text):
        self.faults.append((kind, text))


def judge_outline(j, a, b, pages):
    src, dst = a.outline(), b.outline()
    j.before["outline"], j.after["outline"] = len(src), len(dst)
    waiting = {}
    for path, target in dst:
        waiting.setdefault(path, []).append(target)
    for path, target in src:
        title = " / ".join(path)
        if not waiting.get(path):
            j.fault("outline", "outline entry lost: %r (%s)" % (title, show(target)))
            continue
        got = waiting[path].pop(0)
        if not same_target(target, got, pages):
            j.fault("outline", "outline entry %r goes to %s, should go to %s (in the input %s)"
                    % (title, show(got), show(want_target(target, pages)), show(target)))
    for path, extra in waiting.items():
        for target in extra:
            j.fault("outline", "outline entry added: %r (%s)" % (" / ".join(path), show(target)))


def judge_dests(j, a, b, pages):
    src, dst = a.names(), b.names()
    j.before["dests"], j.after["dests"] = len(src), len(dst)
    for name in src:
        target = ("page", a.dest_page(name))
        if name not in dst:
            if target[1] is not None:
                j.fault("dest", "named destination lost: %s (%s)" % (text_of(name), show(target)))
            continue
        got = ("page", b.dest_page(name))
        if not same_target(target, got, pages):
            j.fault("dest", "named destination %s goes to %s, should go to %s (in the input %s)"
                    % (text_of(name), show(got), show(want_target(target, pages)), show(target)))
    for name in dst:
        if name not in src:
            j.fault("dest", "named destination added: %s" % text_of(name))


def judge_links(j, a, b, pages):
    for page, new in pages.new.items():
        if new > b.count:
            break
        src, dst = a.links(page), b.links(new)
        j.before["links"] += len(src)
        j.after["links"] += len(dst)
        if len(src) != len(dst):
            j.fault("link", "page %d: %d links, its copy (page %d) %d"
                    % (page, len(src), new, len(dst)))
            continue
        for k, (target, got) in enumerate(zip(src, dst), 1):
            if not same_target(target, got, pages):
                j.fault("link", "page %d link %d goes to %s, should go to %s (in the input %s)"
                        % (page, k, show(got), show(want_target(target, pages)), show(target)))


def judge_labels(j, a, b, pages):
    src, dst = a.labels(), b.labels()
    if src is None:
        return  # a file without labels shows page numbers, and so does its copy
    j.before["labels"] = len(pages.kept)
    j.after["labels"] = b.count if dst is not None else 0
    for page, new in pages.new.items():
        got = dst[new - 1] if dst is not None and new <= len(dst) else None
        if got != src[page - 1]:
            j.fault("label", "page %d showed label %r, its copy (page %d) shows %r"
                    % (page, src[page - 1], new, got))


def judge_fields(j, a, b, pages):
    if not a.form_read:
        return  # nothing to hold the copy's form to
    if not b.form_read:
        j.fault("field", "qpdf cannot read the form of the copy, though it reads the input's")
        return
    src, dst = a.field_values(set(pages.kept)), b.field_values()
    everywhere = a.field_values()
    j.before["fields"], j.after["fields"] = len(src), len(dst)
    for name, value in src.items():
        if name not in dst:
            j.fault("field", "field lost: %s" % name)
        elif dst[name] != value:
            j.fault("field", "field %s holds %s, had %s" % (name, dst[name], value))
    for name in dst:
        if name not in src:
            why = "its widgets are on removed pages" if name in everywhere else "not in the input"
            j.fault("field", "field kept though %s: %s" % (why, name))


def judge_document(j, a, b):
    src, dst = a.info(), b.info()
    for k, v in src.items():
        if dst.get(k) != v:
            j.fault("info", "/Info %s was %s, is %s" % (k, v, dst.get(k)))
    lang_a, lang_b = a.resolved(a.root.get("/Lang")), b.resolved(b.root.get("/Lang"))
    if lang_a != lang_b:
        j.fault("lang", "/Lang was %r, is %r" % (lang_a, lang_b))
    xmp_a = a.xmp()
    if xmp_a is not None and xmp_a != b.xmp():
        j.fault("xmp", "XMP metadata lost or changed (%d bytes in the input)" % len(xmp_a))


def check_status(path):
    p = run(["qpdf", "--check", path], timeout=READ_TIMEOUT)
    if p is None:
        return 2, "qpdf --check did not finish"
    lines = (p.stdout + p.stderr).strip().splitlines()
    return p.returncode, lines[-1] if lines else ""


def read_pgm(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos + 1:pos + 1 + w * h]


def renders(pdf, first, last, tmp, tag):
    """Page number -> grey raster at 48 dpi of the crop box, annotations drawn."""
    base = os.path.join(tmp, tag)
    run(["pdftoppm", "-r", "48", "-gray", "-cropbox", "-f", str(first), "-l", str(last), pdf, base],
        timeout=READ_TIMEOUT)
    out = {}
    for name in os.listdir(tmp):
        m = re.match(re.escape(tag) + r"-0*(\d+)\.pgm$", name)
        if m:
            out[int(m.group(1))] = read_pgm(os.path.join(tmp, name))
    return out


def judge_renders(j, src_path, dst_path, pages, max_pages):
    kept = list(pages.new.items())[:max_pages] if max_pages else list(pages.new.items())
    if not kept:
        return
    with tempfile.TemporaryDirectory() as tmp:
        src = renders(src_path, kept[0][0], kept[-1][0], tmp, "in")
        dst = renders(dst_path, 1, kept[-1][1], tmp, "out")
    for page, new in kept:
        if page not in src:
            continue  # the reference renderer cannot draw the input page: nothing to compare
        if new not in dst:
            j.fault("render", "page %d: its copy (page %d) does not render" % (page, new))
            continue
        (aw, ah, ap), (bw, bh, bp) = src[page], dst[new]
        if aw * ah <= 1:
            continue  # poppler drew the input page as a dot: it could not read it
        if abs(aw - bw) > 1 or abs(ah - bh) > 1:
            j.fault("render", "page %d renders %dx%d, its copy %dx%d" % (page, aw, ah, bw, bh))
            continue
        w, h = min(aw, bw), min(ah, bh)
        total = sum(abs(ap[y * aw + x] - bp[y * bw + x]) for y in range(h) for x in range(w))
        mean = total / max(1, w * h)
        if mean > RENDER_TOLERANCE:
            j.fault("render", "page %d differs from its copy (page %d) by %.2f grey levels on "
                    "average" % (page, new, mean))


def judge(src_path, dst_path, removed, max_render_pages=0, before=None):
    """Every fault of one copy, and the counts before and after. `before` is the input's page
    count as remove read it, when known."""
    j = Judgement()
    a, b = Doc(src_path), Doc(dst_path)
    rc_a, _ = check_status(src_path)
    rc_b, why = check_status(dst_path)
    if (rc_a == 0 and rc_b != 0) or (rc_a != 2 and rc_b == 2):
        j.fault("check", "qpdf --check exit %d on the copy (%d on the input): %s"
                % (rc_b, rc_a, why[:100]))
    if not b.ok:
        j.fault("read", "qpdf cannot read the copy")
        return j
    j.pages = b.count
    # Nothing independent to compare the copy with: qpdf cannot read the input, or reads other
    # pages in it than remove did (a damaged catalog mended another way), so that page numbers
    # would not match.
    if not a.ok or a.count == 0:
        j.uncompared = "qpdf reads no pages in the input"
        return j
    if before is not None and a.count != before:
        j.uncompared = "qpdf reads %d pages in the input, remove %d" % (a.count, before)
        return j
    kept = [p for p in range(1, a.count + 1) if p not in removed]
    if not kept and b.count == 1:
        kept = [1]  # every page blank: the first one stands in, as remove writes no empty file
    pages = PageMap(kept)
    if b.count != len(pages.kept):
        j.fault("pages", "the copy has %d pages, %d were kept" % (b.count, len(pages.kept)))
    judge_outline(j, a, b, pages)
    judge_dests(j, a, b, pages)
    judge_links(j, a, b, pages)
    judge_labels(j, a, b, pages)
    judge_fields(j, a, b, pages)
    judge_document(j, a, b)
    judge_renders(j, src_path, dst_path, pages, max_render_pages)
    return j


def counts_line(before, after):
    return ", ".join("%s %d -> %d" % (k, before[k], after[k]) for k in COUNTED)


def page_list(text):
    out = set()
    for part in filter(None, text.split(",")):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def missing_tools():
    return [t for t in ("qpdf", "pdftoppm") if shutil.which(t) is None]


def one_file(path, tool, tool_args, max_render_pages):
    """Remove over one file, then its judgement: (status, stats or reason, judgement)."""
    try:
        return remove_and_judge(path, tool, tool_args, max_render_pages)
    except Exception as e:  # one file the judge trips on is told, and the run goes on
        return "judge", "the judge failed: %s: %s" % (type(e).__name__, e), None


def remove_and_judge(path, tool, tool_args, max_render_pages):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        p = run([tool, "remove"] + tool_args + [path, out])
        if p is None:
            return "fault", "remove did not finish in %d s" % TIMEOUT, None
        if p.returncode not in (0, 1, 3):
            # 1 is the tool's "this file failed" and 3 "this file needs a password"; a signal or
            # a sanitizer's report is a crash.
            tail = (p.stderr.strip().splitlines() or [""])[-1][:100]
            return "fault", "remove ended with status %d: %s" % (p.returncode, tail), None
        if p.returncode != 0:
            if os.path.exists(out):
                return "fault", "remove failed but left a file at the output path", None
            return "refused", (p.stderr.strip().splitlines() or ["?"])[-1], None
        try:
            stats = json.loads(p.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return "fault", "stats are not JSON: %r" % p.stdout.strip()[:80], None
        j = judge(path, out, set(stats.get("removed", [])), max_render_pages, stats.get("before"))
        want = max(stats.get("after", 0), 1)
        told = any(kind == "pages" for kind, _ in j.faults)
        if j.pages is not None and j.pages != want and not told:
            j.fault("pages", "the copy has %d pages, the stats say after=%d"
                    % (j.pages, stats.get("after", 0)))
        return "written", stats, j


def corpus_mode(args):
    dirs = [d for d in args.corpus if os.path.isdir(d)]
    if not dirs:
        print("skipped: no corpus at %s" % ", ".join(args.corpus))
        return 77
    files = sorted(os.path.join(d, f) for d in dirs for f in os.listdir(d) if f.endswith(".pdf"))
    before = {k: 0 for k in COUNTED}
    after = {k: 0 for k in COUNTED}
    having = {k: 0 for k in COUNTED}
    kinds, written, refused, faults, uncompared = {}, 0, 0, 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = pool.map(
            lambda f: one_file(f, args.tool, args.tool_arg, args.max_render_pages), files)
        for path, (status, what, j) in zip(files, results):
            name = os.path.basename(path)
            if status == "refused":
                refused += 1
                print("%s: refused (not a fault): %s" % (name, what))
                continue
            if status in ("fault", "judge"):
                faults += 1
                kind = "remove" if status == "fault" else "judge"
                kinds[kind] = kinds.get(kind, 0) + 1
                print("%s: %s" % (name, what))
                continue
            written += 1
            if j.uncompared:
                uncompared += 1
                print("%s: not compared (not a fault): %s" % (name, j.uncompared))
            for kind, text in j.faults:
                print("%s: %s" % (name, text))
                kinds[kind] = kinds.get(kind, 0) + 1
            faults += len(j.faults)
            for k in COUNTED:
                if j.before[k] or j.after[k]:
                    having[k] += 1
                    before[k] += j.before[k]
                    after[k] += j.after[k]
            sys.stdout.flush()
    print("files %d, copies written %d, refused %d, written but not compared %d"
          % (len(files), written, refused, uncompared))
    by_kind = ", ".join("%s %d" % kv for kv in sorted(kinds.items()))
    print("faults by kind: %s" % (by_kind or "none"))
    print("over the files that have them: %s" % ", ".join(
        "%s %d -> %d (%d files)" % (k, before[k], after[k], having[k]) for k in COUNTED))
    print("%d faults over %d copies from %d inputs" % (faults, written, len(files)))
    return 1 if faults else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*", metavar="IN OUT")
    ap.add_argument("--removed", default="", help="removed pages of IN, such as 2,5 or 3-7")
    ap.add_argument("--corpus", nargs="+", metavar="DIR",
                    help="remove over every PDF of these folders")
    ap.add_argument("--tool", help="the leafsift tool, for --corpus")
    ap.add_argument("--tool-arg", action="append", default=[],
                    help="passed to remove, e.g. --tool-arg=--copy --tool-arg=pages")
    ap.add_argument("--max-render-pages", type=int, default=0,
                    help="compare the looks of at most N kept pages per file (0: all)")
    ap.add_argument("-j", "--jobs", type=int, default=1)
    args = ap.parse_args()
    missing = missing_tools()
    if args.corpus:
        if not args.tool:
            ap.error("--corpus needs --tool")
        if missing:
            print("skipped: %s not installed" % " and ".join(missing))
            return 77
        return corpus_mode(args)
    if len(args.files) != 2:
        ap.error("give IN and OUT, or --corpus DIR... --tool PATH")
    if missing:
        print("%s not installed" % " and ".join(missing))
        return 2
    j = judge(args.files[0], args.files[1], page_list(args.removed), args.max_render_pages)
    for _, text in j.faults:
        print(text)
    print("%d faults; %s" % (len(j.faults), counts_line(j.before, j.after)))
    return 1 if j.faults else 0


if __name__ == "__main__":
    sys.exit(main())
