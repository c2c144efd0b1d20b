#!/usr/bin/python3
"""The JBIG2 decoder against decoders that owe nothing to this system, on every PDF of the shared
corpus that uses /JBIG2Decode.

  jbig2_corpus.py streams --shared DIR --pbm PATH/jbig2_pbm [-j N]
  jbig2_corpus.py pages --shared DIR --tool PATH/leafsift [-j N]

streams: pdfimages -all writes each JBIG2 image as it is stored (.jb2e, its globals .jb2g);
jbig2dec -e and jbig2_pbm decode it, and the two pages must be the same bits. Where jbig2dec is
known to decode a stream wrongly (ORACLE_FAULTS below, each with its reason) the stream is
judged against the picture named there instead, and the line is printed whether it passes or
not. pdfimages without -all (poppler's own decoder) is shown beside every difference.

pages: mutool draw -r 48 renders every page of those files; `leafsift pages --json` must call no
page that shows a JBIG2 image unread, must give each page the verdict MuPDF's light share gives
under the same rule, and a light share within 0.5 percentage point of MuPDF's.

A pixel is light when its blue value is at least 255 - t (t = 99), as the shared checks count it.
Exit 0 when all is well, 1 on any difference, 77 when the corpus or an oracle is missing.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

THRESHOLD = 99
MAX_LIGHT_GAP = 0.5
TIMEOUT = 120

# The pdf.js JBIG2 suite codes one 399 x 400 picture in many ways (bitmap-*.pdf; the
# composite-and-xnor files another). Where jbig2dec cannot decode a file of it, the picture is
# what poppler's decoder makes of it, or, where poppler fails as well, the suite's plain
# picture as jbig2dec and poppler both decode it from the template-1 file.
SUITE_PICTURE = "pdfjs-test__pdfs__bitmap-template1.pdf#000"
NO_INTERMEDIATE = "jbig2dec does not decode intermediate generic regions (it says NYI) and leaves the page empty"
NO_HUFFMAN_REFINE = "jbig2dec fails on refinement in Huffman-coded text regions ('unpopulated huffman table entry') and leaves the page empty"
ORACLE_FAULTS = {
    # stream: (picture to match instead: "poppler" or another stream's jbig2dec page, reason)
    "pdfjs-test__pdfs__bitmap-refine.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-refine-customat.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-refine-lossless.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-refine-refine.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-refine-template1.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-composite-or-xor-replace-refine.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-composite-and-xnor-refine.pdf#000":
        ("poppler", "jbig2dec does not decode intermediate generic regions (NYI) and composes a partial page"),
    "pdfjs-test__pdfs__bitmap-trailing-7fff-stripped-harder-refine.pdf#000":
        ("poppler", "jbig2dec does not decode intermediate generic regions (NYI) and composes a partial page"),
    "pdfjs-test__pdfs__issue20439.pdf#000": ("poppler", NO_INTERMEDIATE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefine.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefineB15.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefinecustom.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefinecustomdims.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefinecustompos.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefinecustomposdims.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-symbol-texthuffrefinecustomsize.pdf#000": ("poppler", NO_HUFFMAN_REFINE),
    "pdfjs-test__pdfs__bitmap-refine-page-subrect.pdf#000":
        ("poppler", "jbig2dec's page differs from the suite's picture, which poppler gives"),
    "pdfjs-test__pdfs__bitmap-symbol-symhuffrefineone.pdf#000":
        ("poppler", "jbig2dec's page differs from the suite's picture, which poppler gives"),
    "pdfjs-test__pdfs__bitmap-halftone-refine.pdf#000":
        ("poppler", "jbig2dec cannot find the halftone's reference bitmap for its refinement; poppler gives the suite's picture"),
    "pdfjs-test__pdfs__bitmap-refine-tpgron.pdf#000":
        (SUITE_PICTURE, "jbig2dec: intermediate generic regions NYI; poppler's typical prediction in refinement gives a wrong page"),
    "pdfjs-test__pdfs__bitmap-refine-customat-tpgron.pdf#000":
        (SUITE_PICTURE, "jbig2dec: intermediate generic regions NYI; poppler's typical prediction in refinement gives a wrong page"),
    "pdfjs-test__pdfs__bitmap-symbol-symhuffrefine-textrefine.pdf#000":
        (SUITE_PICTURE, "jbig2dec cannot build the symbol ID Huffman table (leaves the page empty); poppler's page is wrong too"),
    "pdfjs-test__pdfs__bitmap-symbol-symhuffrefineseveral.pdf#000":
        (SUITE_PICTURE, "jbig2dec cannot build the symbol ID Huffman table (leaves the page empty); poppler's page is wrong too"),
    "pdfjs-test__pdfs__bitmap-refine-template1-tpgron.pdf#000":
        (SUITE_PICTURE, "jbig2dec: intermediate generic regions NYI (empty page); poppler's typical prediction in refinement gives a wrong page"),
    # Its halftone grids have a vector of (0, 0): every cell's pattern lands on one spot, drawn
    # over the others with the region's HCOMBOP (XOR, REPLACE, ...).
    "pdfjs-test__pdfs__bitmap-halftone-composite.pdf#000":
        (SUITE_PICTURE, "jbig2dec and poppler each combine patterns drawn on one spot otherwise, "
                        "and each gives another page than the suite's picture"),
    # The suite's bitmap-symbol-context-reuse.pdf: its second region goes on with the coding
    # contexts the first left.
    "kept-blank-unread-jbig2-1p-6.pdf#000":
        (SUITE_PICTURE, "jbig2dec does not carry a region's coding contexts over to the next (NYI) and leaves the page empty; so does poppler"),
}

# Files whose /JBIG2Decode streams are no images: pdfimages finds nothing in them (and takes
# minutes over the content), so their streams are taken by object number with qpdf, and the
# check is what the entry says.
# Pages whose JBIG2 images decode as the oracles' do but whose light share at 48 dpi sits more
# than MAX_LIGHT_GAP from MuPDF's, for what the renderer does with the page's other images: it
# samples each device pixel from the nearest image pixel, where MuPDF filters. Their verdicts
# must still agree; the gap is shown, not judged.
NEAREST_SAMPLING = (
    "nearest-pixel sampling of the JPEG layer and of its mask scaled down to 48 dpi (MuPDF "
    "filters; at 144 dpi the shares agree within 0.6 point, and pdftoppm differs from MuPDF by up "
    "to 1.1 points here too)")
SAMPLING_GAPS = {
    "pymupdf-tests__resources__test_3863.pdf p1": NEAREST_SAMPLING,
    "pymupdf-tests__resources__test_3863.pdf p2": NEAREST_SAMPLING,
    "pymupdf-tests__resources__test_3863.pdf p5": NEAREST_SAMPLING,
    "pymupdf-tests__resources__test_3863.pdf p6": NEAREST_SAMPLING,
    "pymupdf-tests__resources__test_4423.pdf p1": "a page of text over a scan: its thin ruling "
                                                  "lines fall between nearest pixels at 48 dpi",
    "pymupdf-tests__resources__test_4423.pdf p2": "JBIG2 stencil masks over a JPEG, scaled down "
                                                  "to 48 dpi by nearest pixel: thin rules drop out",
    "pymupdf-tests__resources__test_4423.pdf p3": "JBIG2 stencil masks over a JPEG, scaled down "
                                                  "to 48 dpi by nearest pixel: thin rules drop out",
    "pdfjs-test__pdfs__issue12963.pdf p5": "a page of text over a 300 dpi JBIG2 scan scaled down "
                                           "by nearest pixel",
}

NON_IMAGE_STREAMS = {
    "removefail-content-bomb-1p.pdf": {
        "objects": [6, 7, 8],
        "expect": "failed",
        "why": "content streams coded as 100000 x 100000 JBIG2 pages (1.2 GB each, jbig2dec needs "
               "2.4 GB and two minutes): over jbig2_decode's default byte bound, so refused at once",
        # The page is unreadable for its content, not for an image.
        "page_unread": "its content streams are JBIG2-coded, not images; not judged against MuPDF",
    },
}


def run(args, timeout=TIMEOUT, cwd=None):
    try:
        return subprocess.run(args, capture_output=True, timeout=timeout, cwd=cwd)
    except subprocess.TimeoutExpired:
        return None


def jbig2_files(shared):
    files = sorted(glob.glob(os.path.join(shared, "corpus", "external", "*.pdf")))
    files = [f for f in files if b"JBIG2Decode" in open(f, "rb").read()]
    symbol = os.path.join(shared, "corpus", "real", "jbig2-symbol.pdf")
    if os.path.exists(symbol):
        files.append(symbol)
    return files


def read_pnm(path):
    """(kind, width, height, data) of a binary PBM or PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    want = 3 if data[:2] == b"P4" else 4
    while len(fields) < want:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    size = (w + 7) // 8 * h if want == 3 else 3 * w * h
    return fields[0], w, h, data[pos + 1:pos + 1 + size]


def pbm(path):
    """(width, height, rows) of a PBM, or None when there is none. The pad bits at the end of
    each row mean nothing and are cleared: the oracles leave them as a composition made them
    (XNOR sets them)."""
    if not os.path.exists(path):
        return None
    kind, w, h, bits = read_pnm(path)
    return clear_pad((w, h, bits)) if kind == b"P4" else None


def clear_pad(page):
    w, h, bits = page
    if w % 8 == 0:
        return page
    stride = (w + 7) // 8
    keep = (0xFF << (8 - w % 8)) & 0xFF
    out = bytearray(bits)
    for y in range(h):
        out[y * stride + stride - 1] &= keep
    return w, h, bytes(out)


def invert(page):
    w, h, bits = page
    return clear_pad((w, h, bytes(b ^ 0xFF for b in bits)))


def difference(a, b):
    """'' when the pages are the same bits, else what differs."""
    if a is None or b is None:
        return "no page" if a is None else "no reference page"
    if a[:2] != b[:2]:
        return "size %dx%d, reference %dx%d" % (a[0], a[1], b[0], b[1])
    if a[2] == b[2]:
        return ""
    w, h = a[:2]
    stride = (w + 7) // 8
    rows = [y for y in range(h) if a[2][y * stride:(y + 1) * stride] != b[2][y * stride:(y + 1) * stride]]
    pixels = sum(bin(x ^ y).count("1") for x, y in zip(a[2], b[2]))
    return "%dx%d, %d rows and %d pixels differ, first row %d" % (w, h, len(rows), pixels, rows[0])


def image_kinds(pdf):
    """Image number -> (page, type) from pdfimages -list, for the JBIG2 images."""
    p = run(["pdfimages", "-list", pdf])
    kinds = {}
    if p is None:
        return kinds
    for line in p.stdout.decode("latin-1").splitlines()[2:]:
        f = line.split()
        if len(f) > 8 and f[8] == "jbig2":
            kinds["%03d" % int(f[1])] = (int(f[0]), f[2])
    return kinds


SEGMENT_NAMES = {0: "symbols", 4: "text", 6: "text", 7: "text", 16: "patterns", 20: "halftone",
                 22: "halftone", 23: "halftone", 36: "generic", 38: "generic", 39: "generic",
                 40: "refinement", 42: "refinement", 43: "refinement", 48: "page", 49: "end of page",
                 50: "end of stripe", 51: "end of file", 52: "profiles", 53: "table", 62: "extension"}


def segment_kinds(paths):
    """What the segments of the embedded streams hold, in order, with how each region and
    dictionary is coded (mmr, huffman), so that a difference can be told by the features it
    touches."""
    kinds = []
    for path in paths:
        data = open(path, "rb").read() if path else b""
        pos = 0
        while pos + 11 <= len(data):
            number = int.from_bytes(data[pos:pos + 4], "big")
            kind, long_page = data[pos + 4] & 0x3F, data[pos + 4] & 0x40
            count = data[pos + 5] >> 5
            pos += 6
            if count == 7:  # the long form: a 29-bit count, then its retain bits
                count = int.from_bytes(data[pos - 1:pos + 3], "big") & 0x1FFFFFFF
                pos += 3 + (count + 8) // 8
            pos += count * (1 if number <= 256 else 2 if number <= 65536 else 4)
            pos += 4 if long_page else 1
            if pos + 4 > len(data):
                break
            length = int.from_bytes(data[pos:pos + 4], "big")
            pos += 4
            body = data[pos:pos + length] if length != 0xFFFFFFFF else data[pos:pos + 20]
            name = SEGMENT_NAMES.get(kind, "type %d" % kind)
            # The flags that pick MMR or Huffman coding: after the region information (17
            # bytes) for regions, first for dictionaries.
            if kind in (36, 38, 39, 20, 22, 23) and len(body) > 17 and body[17] & 1:
                name += " mmr"
            if kind == 16 and body[:1] and body[0] & 1:
                name += " mmr"
            if kind == 0 and len(body) > 1 and body[1] & 1:
                name += " huffman"
            if kind in (4, 6, 7) and len(body) > 18 and body[18] & 1:
                name += " huffman"
            kinds.append(name)
            if length == 0xFFFFFFFF:
                break
            pos += length
    return ", ".join(k for k in kinds if k not in ("page", "end of page", "end of stripe"))


def decode_ours(pbm_tool, globals_path, stream, out):
    args = [pbm_tool] + ([globals_path] if globals_path else []) + [stream, out]
    p = run(args, timeout=60)
    if p is None:
        return "timed out", None
    err = p.stderr.decode("utf-8", "replace")
    # Under the sanitizers a report exits 1 like a page cut short: the report decides.
    if "Sanitizer" in err or "runtime error:" in err:
        return "sanitizer report: " + err.strip().splitlines()[0][:200], None
    word = {0: "complete", 1: "cut short", 2: "failed"}.get(p.returncode, "exit %d" % p.returncode)
    return word, pbm(out)


def check_streams_of(pdf, pbm_tool, root):
    """Rows (stream, verdict, text) for one file; verdict is ok, known, fail."""
    name = os.path.basename(pdf)
    work = tempfile.mkdtemp(dir=root)
    rows = []
    special = NON_IMAGE_STREAMS.get(name)
    if special:
        for num in special["objects"]:
            stream = os.path.join(work, "obj%d.jb2" % num)
            p = run(["qpdf", "--show-object=%d" % num, "--raw-stream-data", pdf])
            with open(stream, "wb") as f:
                f.write(p.stdout if p else b"")
            word, _ = decode_ours(pbm_tool, None, stream, os.path.join(work, "ours.pbm"))
            sid = "%s#obj%d" % (name, num)
            verdict = "known" if word == special["expect"] else "fail"
            rows.append((sid, verdict, "jbig2_pbm %s (want %s): %s" % (word, special["expect"], special["why"])))
        shutil.rmtree(work, ignore_errors=True)
        return rows
    if run(["pdfimages", "-all", pdf, os.path.join(work, "img")]) is None:
        rows.append((name, "fail", "pdfimages -all timed out"))
    if run(["pdfimages", pdf, os.path.join(work, "pop")]) is None:
        rows.append((name, "fail", "pdfimages timed out"))
    kinds = image_kinds(pdf)
    for stream in sorted(glob.glob(os.path.join(work, "img-*.jb2e"))):
        num = os.path.basename(stream)[4:-5]
        sid = "%s#%s" % (name, num)
        globals_path = stream[:-5] + ".jb2g"
        globals_path = globals_path if os.path.exists(globals_path) else None
        ref_path = os.path.join(work, "ref-%s.pbm" % num)
        p = run(["jbig2dec", "-e", "-o", ref_path] + ([globals_path] if globals_path else []) + [stream], timeout=60)
        ref = pbm(ref_path) if p is not None else None
        word, ours = decode_ours(pbm_tool, globals_path, stream, os.path.join(work, "ours-%s.pbm" % num))
        poppler = pbm(os.path.join(work, "pop-%s.pbm" % num))
        # pdfimages writes a stencil mask's and a soft mask's bits as the mask paints them: the
        # other way round from the JBIG2 page.
        if poppler is not None and kinds.get(num, (0, "image"))[1] in ("stencil", "mask"):
            poppler = invert(poppler)
        if sid in ORACLE_FAULTS:
            want, reason = ORACLE_FAULTS[sid]
            if want == "poppler":
                diff = difference(ours, poppler)
            else:
                diff = "reference " + want + " not decoded"
                other_pdf, other_num = want.split("#")
                other = os.path.join(root, "reference-" + other_pdf + other_num)
                if os.path.exists(other):
                    diff = difference(ours, pbm(other))
            rows.append((sid, "known" if not diff else "fail",
                         "jbig2dec: %s; against %s: %s [%s]%s" % (
                             difference(ours, ref) or "the same page", want, diff or "identical", word,
                             "" if not diff else "; segments: " + segment_kinds([globals_path, stream]))))
            continue
        diff = difference(ours, ref)
        if not diff:
            rows.append((sid, "ok", word))
        else:
            rows.append((sid, "fail", "%s [%s]; poppler's page %s; segments: %s" % (
                diff, word, "is ours" if not difference(ours, poppler) else
                "is jbig2dec's" if not difference(ref, poppler) else "is a third",
                segment_kinds([globals_path, stream]))))
    shutil.rmtree(work, ignore_errors=True)
    return rows


def reference_pictures(files, root):
    """jbig2dec's pages of the streams ORACLE_FAULTS names as pictures."""
    for want, _ in ORACLE_FAULTS.values():
        if want == "poppler":
            continue
        pdf_name, num = want.split("#")
        out = os.path.join(root, "reference-" + pdf_name + num)
        if os.path.exists(out):
            continue
        pdf = next((f for f in files if os.path.basename(f) == pdf_name), None)
        if pdf is None:
            continue
        work = tempfile.mkdtemp(dir=root)
        run(["pdfimages", "-all", pdf, os.path.join(work, "img")])
        stream = os.path.join(work, "img-%s.jb2e" % num)
        globals_path = stream[:-5] + ".jb2g"
        run(["jbig2dec", "-e", "-o", out] + ([globals_path] if os.path.exists(globals_path) else []) + [stream])


def streams(args, files):
    if not os.access(args.pbm, os.X_OK):
        print("skipped: no jbig2_pbm at %s (the decoder is not built)" % args.pbm)
        return 77
    root = tempfile.mkdtemp(prefix="jbig2_corpus_")
    try:
        reference_pictures(files, root)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda f: check_streams_of(f, args.pbm, root), files))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    rows = [r for rs in results for r in rs]
    known = [r for r in rows if r[1] == "known"]
    fails = [r for r in rows if r[1] == "fail"]
    for sid, _, text in known:
        print("known oracle fault  %s: %s" % (sid, text))
    for sid, _, text in fails:
        print("DIFFERS  %s: %s" % (sid, text))
    ok = [r for r in rows if r[1] == "ok"]
    short = [r[0] for r in ok if r[2] != "complete"]
    if short:
        print("identical but not complete: " + ", ".join("%s (%s)" % (sid, word) for sid, _, word in ok if word != "complete"))
    print("%d streams of %d files: %d identical to jbig2dec (%d of them not complete), %d as expected where jbig2dec is wrong, %d differ"
          % (len(rows), len(files), len(ok), len(short), len(known), len(fails)))
    return 1 if fails or not rows else 0


def light_share(path, t=THRESHOLD):
    kind, w, h, px = read_pnm(path)
    blue = px[2::3] if kind == b"P6" else px
    light = sum(1 for b in blue if b >= 255 - t)
    return 100.0 * light / max(1, w * h)


def check_pages_of(pdf, tool, root):
    """Rows (page, verdict, text) for one file's pages."""
    name = os.path.basename(pdf)
    special = NON_IMAGE_STREAMS.get(name)
    rows = []
    p = run([tool, "pages", "--json", "--rule", "light", pdf], timeout=300)
    if p is None or p.returncode != 0:
        return [(name, "fail", "leafsift pages failed: %s" % (p.stderr.decode("utf-8", "replace").strip() if p else "timed out"))]
    answers = [json.loads(line) for line in p.stdout.decode("utf-8").splitlines() if line.startswith("{")]
    if special:
        for a in answers:
            rows.append(("%s p%d" % (name, a["page"]), "known",
                         "%s (%s)" % ("unread" if a.get("unread") else a["reason"], special["page_unread"])))
        return rows
    jbig2_pages = {page for page, _ in image_kinds(pdf).values()}
    work = tempfile.mkdtemp(dir=root)
    draw = run(["mutool", "draw", "-q", "-r", "48", "-c", "rgb", "-o", os.path.join(work, "page%d.pnm"), pdf], timeout=300)
    for a in answers:
        page = a["page"]
        pid = "%s p%d" % (name, page)
        faults = []
        if a.get("unread"):
            if page in jbig2_pages:
                faults.append("unread")
            else:
                rows.append((pid, "known", "unread, but shows no JBIG2 image (%s)" % a["reason"]))
                continue
        ref_path = os.path.join(work, "page%d.pnm" % page)
        if draw is None or not os.path.exists(ref_path):
            rows.append((pid, "fail" if faults else "known", "; ".join(faults + ["MuPDF did not render the page"])))
            continue
        ref = light_share(ref_path)
        ours_path = os.path.join(work, "ours%d.ppm" % page)
        r = run([tool, "render", pdf, str(page), ours_path], timeout=300)
        ours = light_share(ours_path) if r is not None and r.returncode == 0 and os.path.exists(ours_path) else None
        if ours is None:
            faults.append("leafsift render failed")
        elif abs(ours - ref) > MAX_LIGHT_GAP:
            faults.append("light share off by %.2f points" % (ours - ref))
        # The light rule's verdict; text, annotations and shadings decide apart from the pixels.
        if a["reason"] in ("blank", "ink") and a["blank"] != (ref >= THRESHOLD):
            faults.append("verdict %s where MuPDF's share says %s" % (a["reason"], "blank" if ref >= THRESHOLD else "ink"))
        text = "light %s %%, MuPDF %.2f %%, verdict %s" % ("-" if ours is None else "%.2f" % ours, ref,
                                                          "unread" if a.get("unread") else a["reason"])
        # MuPDF decodes JBIG2 with jbig2dec's library: where jbig2dec is known to be wrong, its
        # render is too, and the page's figures are shown, not judged.
        wrong = [r for sid, (_, r) in ORACLE_FAULTS.items() if sid.startswith(name + "#")]
        if faults and wrong and "unread" not in faults:
            rows.append((pid, "known", "%s: %s (MuPDF: %s)" % ("; ".join(faults), text, wrong[0])))
            continue
        if faults and all(f.startswith("light share off") for f in faults) and pid in SAMPLING_GAPS:
            rows.append((pid, "known", "%s: %s (%s)" % ("; ".join(faults), text, SAMPLING_GAPS[pid])))
            continue
        rows.append((pid, "fail" if faults else "ok", "; ".join(faults) + (": " if faults else "") + text))
    shutil.rmtree(work, ignore_errors=True)
    return rows


def pages(args, files):
    if not os.access(args.tool, os.X_OK):
        print("skipped: no tool at %s" % args.tool)
        return 77
    root = tempfile.mkdtemp(prefix="jbig2_pages_")
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda f: check_pages_of(f, args.tool, root), files))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    rows = [r for rs in results for r in rs]
    for pid, verdict, text in rows:
        if verdict != "ok":
            print("%s  %s: %s" % ("known" if verdict == "known" else "DIFFERS", pid, text))
    fails = [r for r in rows if r[1] == "fail"]
    print("%d pages of %d files: %d agree with MuPDF, %d known apart, %d differ"
          % (len(rows), len(files), len(rows) - len(fails) - sum(r[1] == "known" for r in rows),
             sum(r[1] == "known" for r in rows), len(fails)))
    return 1 if fails or not rows else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("part", choices=["streams", "pages"])
    ap.add_argument("--shared", required=True)
    ap.add_argument("--pbm", default="")
    ap.add_argument("--tool", default="")
    ap.add_argument("-j", "--jobs", type=int, default=2)
    args = ap.parse_args()
    need = ["pdfimages", "qpdf"] + (["jbig2dec"] if args.part == "streams" else ["mutool"])
    missing = [t for t in need if shutil.which(t) is None]
    if missing:
        print("skipped: %s not installed" % " and ".join(missing))
        return 77
    files = jbig2_files(args.shared) if os.path.isdir(os.path.join(args.shared, "corpus")) else []
    if not files:
        print("skipped: no JBIG2 files under %s/corpus" % args.shared)
        return 77
    return streams(args, files) if args.part == "streams" else pages(args, files)


if __name__ == "__main__":
    sys.exit(main())
