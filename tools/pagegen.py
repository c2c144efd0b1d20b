#!/usr/bin/python3
"""Random valid pages, leafsift's verdict beside poppler's render of the same page.

Each file holds several pages, each drawn from a few features: paths and fills, strokes, clipping,
forms with their own matrix and box, images in every colour space and depth, inline images,
annotations with and without appearances, shadings and patterns, graphics states, text, and
boxes that are tiny, huge, rotated or offset. Every file is checked with

    leafsift pages --json FILE                 (light rule, threshold 99)
    leafsift pages --json --rule scan FILE
    pdftoppm -r 48 -gray -cropbox FILE PREFIX  (a pixel >= 156 is light)

A page the light rule calls blank while poppler shows less than 99 % light pixels is a failure (one
within half a point of 99 is counted as borderline instead); a page the scan rule calls blank while
poppler shows a mark of pixels darker than 100 larger than about 2 mm2 is a scan failure. Each
failure keeps its PDF and a JSON of seed, file, page, figures and features in --out, to become a
fixture; so does a file on which leafsift crashes (a signal or an exit status other than 0 or 1),
takes more than 20 s, or fails (status 1: these pages are valid). The summary line counts them
all, and the lines above it group the findings by kind of feature. The files of one seed are the
same on every run, whatever -j is.

usage: pagegen.py LEAFSIFT [--seed N] [--count FILES | --minutes M] [-j JOBS] [--out DIR]
                            [--pages N] [--keep-all] [--quiet]
Needs Debian's python3 (standard library) and poppler-utils.
"""
import argparse
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from collections import Counter
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

LIMIT = 20.0            # seconds a leafsift call may take before it counts as a timeout
LIGHT_MIN = 156         # 255 - 99: the light rule's light pixel at the default threshold
DARK_BELOW = 100        # poppler pixels darker than this make a mark for the scan-rule check
MARK_MM2 = 2.0          # a mark at least this large is ink the scan rule must keep
DPI = 48
PX_MM2 = (25.4 / DPI) ** 2


# ---------------------------------------------------------------------------------------------
# A small PDF writer: numbered objects, streams optionally deflated, offsets computed here.

class Pdf:
    def __init__(self, rng):
        self.rng = rng
        self.objs = [None]          # index = object number

    def reserve(self):
        self.objs.append(b"null")
        return len(self.objs) - 1

    def put(self, num, body):
        self.objs[num] = body.encode("latin-1") if isinstance(body, str) else body

    def add(self, body):
        num = self.reserve()
        self.put(num, body)
        return num

    def stream(self, dict_body, data, compress=None):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if compress is None:
            compress = self.rng.random() < 0.5
        if compress:
            data = zlib.compress(data)
            dict_body += " /Filter /FlateDecode"
        head = ("<< %s /Length %d >>\nstream\n" % (dict_body, len(data))).encode("latin-1")
        return self.add(head + data + b"\nendstream")

    def bytes(self, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = [0]
        for num in range(1, len(self.objs)):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % num + self.objs[num] + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % len(self.objs)
        for off in offsets[1:]:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objs), root, xref)
        return bytes(out)


def num(v):
    s = "%.4f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def nums(*vs):
    return " ".join(num(v) for v in vs)


# ---------------------------------------------------------------------------------------------
# One page being drawn: its boxes, its content, its resources and annotations, and the features
# it was drawn from (the key by which failures are grouped).

class Page:
    def __init__(self, pdf, rng):
        self.pdf, self.rng = pdf, rng
        self.ops = []
        self.res = {}               # category -> {name: value}
        self.annots = []
        self.features = []
        self.need_appearances = False
        self.fields = []
        self.choose_boxes()

    def choose_boxes(self):
        r = self.rng
        kind = r.choices(["letter", "a4", "small", "tiny", "huge", "odd"], [4, 3, 2, 2, 1, 2])[0]
        w, h = {"letter": (612, 792), "a4": (595.28, 841.89), "small": (r.uniform(30, 150), r.uniform(30, 150)),
                "tiny": (r.choice([3, 3, 4.5, 6, 10]), r.choice([3, 4, 6, 10])),
                "huge": (r.uniform(2000, 4000), r.uniform(2000, 4000)),
                "odd": (r.uniform(150, 1200), r.uniform(150, 1200))}[kind]
        ox, oy = (0, 0) if r.random() < 0.6 else (r.uniform(-500, 500), r.uniform(-500, 500))
        self.media = [ox, oy, ox + w, oy + h]
        self.crop = None
        if r.random() < 0.25:
            cx0, cy0 = ox + r.uniform(0, w * 0.3), oy + r.uniform(0, h * 0.3)
            cx1, cy1 = cx0 + r.uniform(w * 0.3, w * 0.7), cy0 + r.uniform(h * 0.3, h * 0.7)
            self.crop = [cx0, cy0, cx1, cy1]
            self.features.append("cropbox")
        self.rotate = r.choice([0, 0, 0, 90, 180, 270, -90, 450]) if r.random() < 0.3 else 0
        if self.rotate:
            self.features.append("rotate")
        if kind in ("tiny", "huge"):
            self.features.append(kind + "-box")
        self.box = self.crop or self.media  # the part poppler shows

    # geometry relative to the visible box
    def bw(self):
        return self.box[2] - self.box[0]

    def bh(self):
        return self.box[3] - self.box[1]

    def point(self, spill=0.0):
        r = self.rng
        return (self.box[0] + self.bw() * r.uniform(-spill, 1 + spill),
                self.box[1] + self.bh() * r.uniform(-spill, 1 + spill))

    def rect(self, lo=0.1, hi=0.8, spill=False):
        """x, y, w, h of a rectangle sized as a share of the box; spill lets it stand partly outside."""
        r = self.rng
        w, h = self.bw() * r.uniform(lo, hi), self.bh() * r.uniform(lo, hi)
        if spill:
            x = self.box[0] + r.uniform(-w * 0.8, self.bw() - w * 0.2)
            y = self.box[1] + r.uniform(-h * 0.8, self.bh() - h * 0.2)
        else:
            x = self.box[0] + r.uniform(0, self.bw() - w)
            y = self.box[1] + r.uniform(0, self.bh() - h)
        return x, y, w, h

    def name(self, cat, value, prefix):
        d = self.res.setdefault(cat, {})
        n = "%s%d" % (prefix, len(d))
        d[n] = value
        return n

    def op(self, s):
        self.ops.append(s)


def colour(r, stroke=False, white=False):
    """A colour-setting operator; dark most of the time so that paint shows."""
    v = 1.0 if white else (r.uniform(0, 0.5) if r.random() < 0.8 else r.uniform(0, 1))
    kind = r.choice(["g", "rg", "k", "cs"])
    if kind == "g":
        s = "%s g" % num(v)
    elif kind == "rg":
        s = "%s rg" % nums(v, v if white else r.uniform(0, v + 0.2), v if white else r.uniform(0, v + 0.2))
    elif kind == "k":
        s = "%s k" % (nums(0, 0, 0, 0) if white else nums(r.uniform(0, 0.5), r.uniform(0, 0.5), r.uniform(0, 0.5), 1 - v))
    else:
        s = "/DeviceGray cs %s sc" % num(v)
    if stroke:
        s = s.replace(" g", " G").replace(" rg", " RG").replace(" k", " K").replace(" cs", " CS").replace(" sc", " SC")
    return s


def path_ops(pg, spill=True, small=False):
    r = pg.rng
    ops = []
    if r.random() < 0.4:
        x, y, w, h = pg.rect(0.003, 0.02, spill) if small else pg.rect(0.05, 0.9, spill)
        ops.append("%s re" % nums(x, y, w, h))
        return ops
    s = 0.02 if small else (1.0 if spill else 0.9)
    x0, y0 = pg.point(0.3 if spill else 0)
    ops.append("%s m" % nums(x0, y0))
    for _ in range(r.randint(1, 6)):
        def near():
            return (x0 + pg.bw() * r.uniform(-s, s), y0 + pg.bh() * r.uniform(-s, s))
        kind = r.choice(["l", "c", "v", "y", "h"])
        if kind == "l":
            ops.append("%s l" % nums(*near()))
        elif kind == "c":
            ops.append("%s c" % nums(*near(), *near(), *near()))
        elif kind in ("v", "y"):
            ops.append("%s %s" % (nums(*near(), *near()), kind))
        else:
            ops.append("h")
    return ops


# ---------------------------------------------------------------------------------------------
# Features: each draws one kind of thing onto the page.

def feat_path(pg):
    r = pg.rng
    for _ in range(r.randint(1, 4)):
        small = r.random() < 0.15
        pg.op(colour(r))
        pg.op(colour(r, stroke=True))
        pg.op("%s w" % num(r.choice([1, 2, 6, 20])))
        pg.ops.extend(path_ops(pg, small=small))
        pg.op(r.choice(["f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "f", "s"]))
    return "path"


def feat_stroke(pg):
    r = pg.rng
    pg.op(colour(r, stroke=True))
    width = r.choice([0, 0, 0.01, 0.2, 0.5, 1, 3, 12, 40]) * (1 if pg.bw() > 50 else 0.1)
    pg.op("%s w" % num(width))
    if r.random() < 0.5:
        pg.op(r.choice(["[3 2] 0 d", "[0 4] 0 d", "[10] 5 d", "[] 0 d", "[1 1 5] 2 d"]))
    pg.op("%d J %d j" % (r.randint(0, 2), r.randint(0, 2)))
    if r.random() < 0.3:
        pg.op("%s M" % num(r.uniform(1, 20)))
    if r.random() < 0.3:
        a = r.uniform(0, 6.283)
        pg.op("q %s cm" % nums(math.cos(a), math.sin(a), -math.sin(a), math.cos(a), 0, 0))
        pg.ops.extend(path_ops(pg))
        pg.op(r.choice(["S", "s"]) + " Q")
    else:
        for _ in range(r.randint(1, 3)):
            pg.ops.extend(path_ops(pg, small=r.random() < 0.1))
            pg.op(r.choice(["S", "s", "S", "b", "B*"]))
    return "stroke-w%s" % ("0" if width == 0 else "tiny" if width < 0.5 else "n")


def feat_clip(pg):
    r = pg.rng
    pg.op("q")
    pg.ops.extend(path_ops(pg))
    pg.op(r.choice(["W n", "W* n"]))
    if r.random() < 0.5:
        pg.ops.extend(path_ops(pg))
        pg.op(r.choice(["W n", "W* n"]))
    pg.op(colour(r))
    x, y, w, h = pg.rect(0.5, 1.2, spill=True)
    pg.op("%s re f Q" % nums(x, y, w, h))
    return "clip"


def form_body(pg):
    """A form XObject's dictionary and content; the content may paint white far beyond its box."""
    r = pg.rng
    bx, by, bw, bh = 0, 0, r.uniform(10, 200), r.uniform(10, 200)
    ops = []
    white_out = r.random() < 0.4
    if white_out:
        ops.append("1 g %s re f" % nums(-5000, -5000, 10000, 10000))
    ops.append(colour(r))
    ops.append("%s re f" % nums(bx + bw * 0.1, by + bh * 0.1, bw * r.uniform(0.3, 1.5), bh * r.uniform(0.3, 1.5)))
    return bw, bh, white_out, "\n".join(ops)


def feat_form(pg):
    r = pg.rng
    # ink under the form, which a form that paints white outside its box must leave alone
    pg.op(colour(r))
    x, y, w, h = pg.rect(0.2, 0.9)
    pg.op("%s re f" % nums(x, y, w, h))
    bw, bh, white_out, content = form_body(pg)
    a = r.uniform(0, 6.283) if r.random() < 0.3 else 0
    s = min(pg.bw() / bw, pg.bh() / bh) * r.uniform(0.1, 0.8)
    ox, oy = pg.point()
    mat = nums(s * math.cos(a), s * math.sin(a), -s * math.sin(a), s * math.cos(a), 0, 0)
    ref = pg.pdf.stream("/Type /XObject /Subtype /Form /BBox [%s] /Matrix [%s]"
                        % (nums(0, 0, bw, bh), mat), content)
    n = pg.name("XObject", "%d 0 R" % ref, "Fm")
    pg.op("q 1 0 0 1 %s cm /%s Do Q" % (nums(ox - pg.bw() * 0.2, oy - pg.bh() * 0.2), n))
    return "form-white-outside" if white_out else "form"


# ----- images

SPACES = ["DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed", "ICCBased", "CalRGB", "CalGray", "Lab",
          "Separation", "DeviceN", "ImageMask"]


def icc_profile(n, gamma):
    """A small display profile: a tone curve and, for RGB, the sRGB primaries (D50-adapted)."""

    def fixed(v):
        return int(round(v * 65536)).to_bytes(4, "big", signed=True)

    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + fixed(x) + fixed(y) + fixed(z)

    curve = b"curv\0\0\0\0" + (1).to_bytes(4, "big") + int(gamma * 256).to_bytes(2, "big") + b"\0\0"
    tags = [(b"wtpt", xyz(0.9642, 1.0, 0.8249))]
    if n == 1:
        tags.append((b"kTRC", curve))
    else:
        tags += [(b"rXYZ", xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
                 (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table, body = b"", b""
    offset = 128 + 4 + 12 * len(tags)
    for sig, data in tags:
        table += sig + (offset + len(body)).to_bytes(4, "big") + len(data).to_bytes(4, "big")
        body += data
    size = offset + len(body)
    header = (size.to_bytes(4, "big") + b"\0" * 4 + bytes([2, 0x10, 0, 0]) + b"mntr"
              + (b"GRAY" if n == 1 else b"RGB ") + b"XYZ " + b"\0" * 12 + b"acsp" + b"\0" * 24
              + b"\0" * 4 + fixed(0.9642) + fixed(1.0) + fixed(0.8249))
    header += b"\0" * (128 - len(header))
    return header + len(tags).to_bytes(4, "big") + table + body


def colour_space(pg, kind, bpc):
    """(colour space value, components, max sample for each, dark sample tuple)"""
    r = pg.rng
    top = (1 << bpc) - 1
    if kind == "DeviceGray":
        return "/DeviceGray", 1, (0,)
    if kind == "DeviceRGB":
        return "/DeviceRGB", 3, (0, r.randint(0, top // 3), 0)
    if kind == "DeviceCMYK":
        return "/DeviceCMYK", 4, (r.randint(0, top), r.randint(0, top), 0, top)
    if kind == "Indexed":
        hival = r.randint(1, min(255, top))
        lut = bytes(r.randint(0, 255) for _ in range(3 * (hival + 1)))
        lut = b"\x00\x00\x00" + lut[3:]       # entry 0 dark
        return "[/Indexed /DeviceRGB %d <%s>]" % (hival, lut.hex()), 1, (0,)
    if kind == "ICCBased":
        n = r.choice([1, 3, 3])
        alt = {1: "/DeviceGray", 3: "/DeviceRGB", 4: "/DeviceCMYK"}[n]
        ref = pg.pdf.stream("/N %d /Alternate %s" % (n, alt), icc_profile(n, r.uniform(1.0, 2.6)))
        dark = {1: (0,), 3: (0, 0, 0), 4: (0, 0, 0, top)}[n]
        return "[/ICCBased %d 0 R]" % ref, n, dark
    if kind == "CalRGB":
        return "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]", 3, (0, 0, 0)
    if kind == "CalGray":
        return "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", 1, (0,)
    if kind == "Lab":
        return "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", 3, (0, top // 2, top // 2)
    if kind == "Separation":
        cmyk = nums(r.random(), r.random(), r.random(), r.uniform(0.5, 1))
        fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [%s] /N 1 >>" % cmyk
        return "[/Separation /Spot%d /DeviceCMYK %s]" % (r.randint(0, 9), fn), 1, (top,)
    if kind == "DeviceN":
        ref = pg.pdf.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 exch 0 exch }")
        return "[/DeviceN [/Cyan /Black] /DeviceCMYK %d 0 R]" % ref, 2, (top, top)
    raise ValueError(kind)


def pack(rows, bpc):
    out = bytearray()
    for row in rows:
        acc, nbits = 0, 0
        for v in row:
            acc = (acc << bpc) | v
            nbits += bpc
            while nbits >= 8:
                nbits -= 8
                out.append((acc >> nbits) & 0xFF)
        if nbits:
            out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def samples(r, w, h, ncomp, bpc, dark, maxes):
    top = (1 << bpc) - 1
    style = r.choice(["solid", "noise", "stripes", "solid"])
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            for c in range(ncomp):
                if style == "solid":
                    v = dark[c]
                elif style == "noise":
                    v = r.randint(0, maxes[c])
                else:
                    v = dark[c] if (x // 2 + y) % 3 else maxes[c]
                row.append(min(v, top))
        rows.append(row)
    return style, rows


def image_xobject(pg, inline=False):
    r = pg.rng
    kind = r.choice(SPACES)
    if kind == "ImageMask":
        bpc = 1
    elif kind == "Indexed":
        bpc = r.choice([1, 2, 4, 8])
    else:
        bpc = r.choice([1, 2, 4, 8, 8, 16])
    w, h = r.randint(1, 24), r.randint(1, 24)
    parts = []
    if kind == "ImageMask":
        parts.append("/ImageMask true")
        ncomp, dark = 1, (0,)
    else:
        cs, ncomp, dark = colour_space(pg, kind, 8 if bpc == 16 else bpc)
        if inline and cs.startswith("[") and not cs.startswith("[/Indexed"):
            # an inline image names any other space through the page's resources
            cs = "/" + pg.name("ColorSpace", cs, "CS")
        parts.append("/ColorSpace %s" % cs)
    top8 = (1 << min(bpc, 8)) - 1
    maxes = [top8] * ncomp
    if kind == "Indexed":
        maxes = [int(re.search(r"/DeviceRGB (\d+)", cs).group(1))]
    style, rows = samples(r, w, h, ncomp, min(bpc, 8), dark, maxes)
    if bpc == 16:
        data = b"".join(bytes(b for v in row for b in (v * 257 >> 8, v * 257 & 0xFF)) for row in rows)
    else:
        data = pack(rows, bpc)
    parts.append("/Width %d /Height %d /BitsPerComponent %d" % (w, h, bpc))
    decode = r.random() < 0.25
    if decode:
        if kind == "ImageMask":
            parts.append("/Decode [1 0]")
        elif kind == "Indexed":
            parts.append("/Decode [%d 0]" % top8)
        elif kind == "Lab":
            parts.append("/Decode [100 0 -100 100 -100 100]")
        else:
            parts.append("/Decode [%s]" % " ".join(["1 0"] * ncomp))
    smask = None
    if not inline and kind != "ImageMask" and r.random() < 0.2:
        level = r.choice([0, 128, 255, None])
        mdata = bytes(r.randint(0, 255) if level is None else level for _ in range(w * h))
        smask = pg.pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8" % (w, h), mdata)
        parts.append("/SMask %d 0 R" % smask)
    if r.random() < 0.2:
        parts.append("/Interpolate true")
    tag = "image-%s-%d%s%s" % (kind, bpc, "-decode" if decode else "", "-smask" if smask else "")
    return " ".join(parts), data, tag


def image_matrix(pg):
    r = pg.rng
    size = r.random()
    if size < 0.15:
        sw, sh = r.uniform(0.05, 1.4), r.uniform(0.05, 1.4)        # smaller than a pixel
    else:
        sw, sh = pg.bw() * r.uniform(0.1, 1.0), pg.bh() * r.uniform(0.1, 1.0)
    if pg.bw() < 12 and r.random() < 0.5:
        sw, sh = pg.bw() / 3, pg.bh() / 3
    x, y = pg.point(0.3 if r.random() < 0.3 else 0)
    x, y = min(x, pg.box[2] - sw * 0.3), min(y, pg.box[3] - sh * 0.3)
    if r.random() < 0.2:
        a = r.uniform(0, 6.283)
        return nums(sw * math.cos(a), sw * math.sin(a), -sh * math.sin(a), sh * math.cos(a), x, y)
    if r.random() < 0.15:
        return nums(-sw, 0, 0, -sh, x + sw, y + sh)   # flipped both ways
    return nums(sw, 0, 0, sh, x, y)


def feat_image(pg):
    r = pg.rng
    dict_body, data, tag = image_xobject(pg)
    ref = pg.pdf.stream("/Type /XObject /Subtype /Image " + dict_body, data)
    n = pg.name("XObject", "%d 0 R" % ref, "Im")
    pg.op(colour(r))            # an image mask paints in the fill colour
    pg.op("q %s cm /%s Do Q" % (image_matrix(pg), n))
    return tag


ABBREV = [("/Width", "/W"), ("/Height", "/H"), ("/BitsPerComponent", "/BPC"), ("/ColorSpace", "/CS"),
          ("/ImageMask", "/IM"), ("/Decode", "/D"), ("/Interpolate", "/I"), ("/DeviceGray", "/G"),
          ("/DeviceRGB", "/RGB"), ("/DeviceCMYK", "/CMYK"), ("/Indexed", "/I")]


def feat_inline(pg):
    r = pg.rng
    dict_body, data, tag = image_xobject(pg, inline=True)
    if r.random() < 0.7:
        for full, short in ABBREV:
            dict_body = re.sub(re.escape(full) + r"(?![A-Za-z])", short, dict_body)
    if r.random() < 0.5:
        dict_body += " /F /AHx"
        data = data.hex().encode() + b">"
    pg.op(colour(r))
    pg.ops.append(("q %s cm\nBI %s ID\n" % (image_matrix(pg), dict_body)).encode("latin-1") + data + b"\nEI Q")
    return "inline-" + tag


# ----- annotations

ANNOTS = ["Square", "Circle", "Ink", "Highlight", "Underline", "StrikeOut", "Squiggly", "Stamp", "FreeText",
          "Line", "Polygon", "Widget", "Caret", "FileAttachment"]


def feat_annot(pg):
    r = pg.rng
    kind = r.choice(ANNOTS)
    x, y, w, h = pg.rect(0.1, 0.7)
    rect = nums(x, y, x + w, y + h)
    c = r.choice(["[0 0 0]", "[1 0 0]", "[0 0 1]", "[0.2 0.6 0.2]", "[0]", "[0 0 0 1]", "[1 1 0]"])
    parts = ["/Type /Annot /Subtype /%s /Rect [%s] /C %s" % (kind, rect, c)]
    flags = r.choice([4, 4, 4, 0, 2, 32, 4 | 32])
    parts.append("/F %d" % flags)
    bw = r.choice([1, 1, 3, 8])
    parts.append(r.choice(["/BS << /W %d >>" % bw, "/Border [0 0 %d]" % bw, ""]))
    if kind in ("Square", "Circle") and r.random() < 0.5:
        parts.append("/IC [0.3 0.3 0.3]")
    if kind == "Ink":
        pts = []
        for _ in range(r.randint(2, 8)):
            pts += [r.uniform(x, x + w), r.uniform(y, y + h)]
        parts.append("/InkList [[%s]]" % nums(*pts))
    if kind in ("Highlight", "Underline", "StrikeOut", "Squiggly"):
        parts.append("/QuadPoints [%s]" % nums(x, y + h, x + w, y + h, x, y, x + w, y))
    if kind == "Line":
        parts.append("/L [%s]" % nums(x, y, x + w, y + h))
    if kind == "Polygon":
        parts.append("/Vertices [%s]" % nums(x, y, x + w, y, x + w / 2, y + h))
    if kind == "FileAttachment":
        parts.append("/FS (notes.txt) /Name /%s" % r.choice(["PushPin", "Paperclip", "Tag"]))
    if kind == "Stamp":
        parts.append("/Name /%s" % r.choice(["Approved", "Draft", "Confidential"]))
    if kind == "FreeText":
        parts.append("/DA (0 g /Helv 12 Tf) /Contents (Note %d)" % r.randint(0, 99))
    if kind == "Widget":
        parts.append("/FT /Tx /T (f%d) /V (Value %d) /DA (0 g /Helv 10 Tf) /MK << /BC [0 0 0] /BG [0.8 0.8 0.8] >>"
                     % (len(pg.fields) + len(pg.annots), r.randint(0, 99)))
    with_ap = r.random() < 0.5
    if with_ap:
        ap = pg.pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 %s]" % nums(w, h),
                           "%s %s re f" % (colour(r), nums(w * 0.1, h * 0.1, w * 0.8, h * 0.8)))
        parts.append("/AP << /N %d 0 R >>" % ap)
    ref = pg.pdf.add("<< %s >>" % " ".join(p for p in parts if p))
    pg.annots.append(ref)
    if kind == "Widget":
        pg.fields.append(ref)
        if r.random() < 0.5:
            pg.need_appearances = True
    hidden = "-hidden" if flags & (2 | 32) else ""
    return "annot-%s-%s%s" % (kind, "ap" if with_ap else "noap", hidden)


# ----- shadings and patterns

def shading_dict(pg):
    r = pg.rng
    x0, y0 = pg.point()
    x1, y1 = pg.point()
    c0, c1 = nums(r.uniform(0, 0.3)), nums(r.uniform(0, 1))
    fn = "<< /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >>" % (c0, c1)
    ext = "/Extend [%s]" % r.choice(["true true", "false false", "true false"])
    if r.random() < 0.5:
        return "2", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [%s] /Function %s %s >>" % (
            nums(x0, y0, x1, y1), fn, ext)
    rad = max(pg.bw(), pg.bh()) * r.uniform(0.05, 0.6)
    return "3", "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [%s] /Function %s %s >>" % (
        nums(x0, y0, 0, x0, y0, rad), fn, ext)


def feat_shading(pg):
    r = pg.rng
    way = r.choice(["sh", "sh-clipped", "shading-pattern", "tiling-pattern"])
    if way.startswith("sh"):
        kind, d = shading_dict(pg)
        n = pg.name("Shading", "%d 0 R" % pg.pdf.add(d), "Sh")
        if way == "sh-clipped":
            x, y, w, h = pg.rect(0.1, 0.8)
            pg.op("q %s re W n /%s sh Q" % (nums(x, y, w, h), n))
        else:
            pg.op("q /%s sh Q" % n)
        return "shading-%s-%s" % (way, kind)
    if way == "shading-pattern":
        kind, d = shading_dict(pg)
        pat = pg.pdf.add("<< /Type /Pattern /PatternType 2 /Shading %s >>" % d)
    else:
        cell = r.choice([2, 5, 10, 40]) * (0.1 if pg.bw() < 20 else 1)
        body = "%s %s re f" % (colour(r), nums(0, 0, cell * 0.6, cell * 0.6))
        pat = pg.pdf.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [%s] /XStep %s "
                            "/YStep %s /Resources << >>" % (nums(0, 0, cell, cell), num(cell), num(cell)), body)
        kind = "tile"
    n = pg.name("Pattern", "%d 0 R" % pat, "P")
    x, y, w, h = pg.rect(0.2, 1.0, spill=True)
    pg.op("/Pattern cs /%s scn %s re f" % (n, nums(x, y, w, h)))
    return "pattern-%s" % kind


def feat_gstate(pg):
    r = pg.rng
    parts = []
    if r.random() < 0.6:
        parts.append("/ca %s /CA %s" % (num(r.choice([0, 0.05, 0.3, 0.7, 1])), num(r.random())))
    if r.random() < 0.4:
        parts.append("/BM /%s" % r.choice(["Multiply", "Screen", "Darken", "Difference", "Normal"]))
    if r.random() < 0.3:
        parts.append("/LW %s" % num(r.uniform(0, 10)))
    n = pg.name("ExtGState", "<< /Type /ExtGState %s >>" % " ".join(parts), "GS")
    pg.op("q /%s gs" % n)
    feat_path(pg)
    pg.op("Q")
    return "gstate"


def feat_text(pg):
    r = pg.rng
    n = pg.name("Font", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "F")
    size = max(pg.bh() * r.uniform(0.02, 0.2), 0.5)
    x, y = pg.point()
    mode = r.choice([0, 0, 1, 2, 3, 7])
    pg.op("%s BT /%s %s Tf %d Tr %s Td (Page mark %d) Tj ET" % (colour(r), n, num(size), mode, nums(x, y),
                                                              r.randint(0, 999)))
    return "text-Tr%d" % mode


def feat_white(pg):
    r = pg.rng
    for _ in range(r.randint(1, 3)):
        pg.op(colour(r, white=True))
        x, y, w, h = pg.rect(0.1, 1.0, spill=True)
        pg.op("%s re f" % nums(x, y, w, h))
    return "white-on-white"


def feat_partial(pg):
    r = pg.rng
    pg.op(colour(r))
    w, h = pg.bw() * r.uniform(0.3, 1.5), pg.bh() * r.uniform(0.3, 1.5)
    side = r.randint(0, 3)
    x = [pg.box[0] - w * 0.9, pg.box[2] - w * 0.1, pg.box[0], pg.box[0]][side]
    y = [pg.box[1], pg.box[1], pg.box[1] - h * 0.9, pg.box[3] - h * 0.1][side]
    pg.op("%s re f" % nums(x, y, w, h))
    return "partial"


FEATURES = [(feat_path, 4), (feat_stroke, 3), (feat_clip, 2), (feat_form, 2), (feat_image, 5), (feat_inline, 2),
            (feat_annot, 4), (feat_shading, 2), (feat_gstate, 1), (feat_text, 1), (feat_white, 1),
            (feat_partial, 1)]


# ---------------------------------------------------------------------------------------------
# A whole file

def resources(pg):
    parts = []
    for cat, d in sorted(pg.res.items()):
        parts.append("/%s << %s >>" % (cat, " ".join("/%s %s" % kv for kv in d.items())))
    return "<< %s >>" % " ".join(parts)


def make_file(seed, index, npages):
    rng = random.Random("%d/%d" % (seed, index))
    pdf = Pdf(rng)
    catalog, tree = pdf.reserve(), pdf.reserve()
    pages, kids, fields, need = [], [], [], False
    for _ in range(npages):
        pg = Page(pdf, rng)
        fns, weights = zip(*FEATURES)
        for f in rng.choices(fns, weights, k=rng.choice([1, 1, 1, 2, 3])):
            pg.features.append(f(pg))
        content = b"\n".join(o if isinstance(o, bytes) else o.encode("latin-1") for o in pg.ops)
        cref = pdf.stream("", content)
        parts = ["/Type /Page /Parent %d 0 R /MediaBox [%s]" % (tree, nums(*pg.media)),
                 "/Resources %s /Contents %d 0 R" % (resources(pg), cref)]
        if pg.crop:
            parts.append("/CropBox [%s]" % nums(*pg.crop))
        if pg.rotate:
            parts.append("/Rotate %d" % pg.rotate)
        if pg.annots:
            parts.append("/Annots [%s]" % " ".join("%d 0 R" % a for a in pg.annots))
        ref = pdf.add("<< %s >>" % " ".join(parts))
        for a in pg.annots:
            pdf.objs[a] = pdf.objs[a][:-2] + b" /P %d 0 R >>" % ref
        kids.append(ref)
        fields += pg.fields
        need = need or pg.need_appearances
        pages.append(pg.features)
    pdf.put(tree, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)))
    acro = ""
    if fields:
        acro = " /AcroForm << /Fields [%s] /NeedAppearances %s /DR << /Font << /Helv << /Type /Font " \
               "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>" % (
                   " ".join("%d 0 R" % f for f in fields), "true" if need else "false")
    pdf.put(catalog, "<< /Type /Catalog /Pages %d 0 R%s >>" % (tree, acro))
    return pdf.bytes(catalog), pages


# ---------------------------------------------------------------------------------------------
# Judging one file

def run(cmd):
    t0 = time.monotonic()
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=LIMIT + 10)
        return p.returncode, p.stdout.decode("utf-8", "replace"), time.monotonic() - t0
    except subprocess.TimeoutExpired:
        return None, "", time.monotonic() - t0


def rows_of(text):
    rows = {}
    for line in text.splitlines():
        try:
            row = json.loads(line)
        except ValueError:
            continue
        if isinstance(row, dict) and "page" in row:
            rows[row["page"]] = row
    return rows


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    toks, pos = [], 0
    while len(toks) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        toks.append(data[start:pos])
    pos += 1
    w, h = int(toks[1]), int(toks[2])
    return w, h, data[pos:pos + w * h]


LIGHT_DROP = bytes(range(0, LIGHT_MIN))
NOT_DARK = bytes(range(DARK_BELOW, 256))
DARK_ONE = bytes(1 if v < DARK_BELOW else 0 for v in range(256))
BIG_DARK = 200000


def light_share(w, h, pix):
    return 100.0 * len(pix.translate(None, LIGHT_DROP)) / (w * h) if w * h else 100.0


def largest_mark(w, h, pix):
    """Area in pixels of the largest 8-connected mark darker than DARK_BELOW, and whether every mark
    of at least MARK_MM2 lies within 20 mm of the sheet's edge."""
    count = len(pix.translate(None, NOT_DARK))
    if count == 0:
        return 0, False
    if count > BIG_DARK:
        return count, False     # ink over so much of the page needs no tracing
    dark = bytearray(pix.translate(DARK_ONE))
    edge = max(1, int(20 / 25.4 * DPI))
    best, all_edge, any_big = 0, True, False
    start = -1
    while True:
        start = dark.find(1, start + 1)
        if start < 0:
            break
        dark[start] = 0
        stack, area = [start], 0
        x0 = x1 = start % w
        y0 = y1 = start // w
        while stack:
            i = stack.pop()
            area += 1
            x, y = i % w, i // w
            x0, x1, y0, y1 = min(x0, x), max(x1, x), min(y0, y), max(y1, y)
            for dy in (-1, 0, 1):
                yy = y + dy
                if yy < 0 or yy >= h:
                    continue
                for dx in (-1, 0, 1):
                    xx = x + dx
                    if 0 <= xx < w:
                        j = yy * w + xx
                        if dark[j]:
                            dark[j] = 0
                            stack.append(j)
        best = max(best, area)
        if area * PX_MM2 >= MARK_MM2:
            any_big = True
            if not (x1 < edge or x0 >= w - edge or y1 < edge or y0 >= h - edge):
                all_edge = False
    return best, any_big and all_edge


BOX_FEATURES = {"cropbox", "rotate", "tiny-box", "huge-box"}


def family(feature):
    """The kind a detailed feature name belongs to, for the summary: "image-Lab-16-decode" is an
    image-Lab, "annot-Ink-noap" an annotation without appearance."""
    p = feature.split("-")
    if p[0] == "image":
        return "image-" + p[1]
    if p[0] == "inline":
        return "inline-" + p[2]
    if p[0] == "annot":
        return "annot-hidden" if p[-1] == "hidden" else "annot-" + p[2]
    if p[0] in ("shading", "pattern"):
        return p[0]
    return feature


def run_leafsift(tool, pdf, stem, res):
    """Rows by page number for each rule; crashes, timeouts and failures noted in res."""
    runs = {}
    for rule, cmd in (("light", [tool, "pages", "--json", pdf]),
                      ("scan", [tool, "pages", "--json", "--rule", "scan", pdf])):
        rc, text, secs = run(cmd)
        runs[rule] = rows_of(text)
        if rc is None or secs > LIMIT:
            res["timeout"].append("%s %s %.1f s" % (stem, rule, secs))
        elif rc not in (0, 1):
            res["crash"].append("%s %s exit %d" % (stem, rule, rc))
        elif rc == 1:
            res["refused"].append("%s %s" % (stem, rule))
    return runs


def poppler_renders(pdf, work, stem):
    """{page: path of its grey picture} as pdftoppm wrote them."""
    try:
        subprocess.run(["pdftoppm", "-r", str(DPI), "-gray", "-cropbox", pdf, os.path.join(work, stem)],
                       capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        pass    # the pages it did not write count as not rendered
    rx = re.compile(re.escape(stem) + r"-0*(\d+)\.pgm$")
    renders = {}
    for name in os.listdir(work):
        m = rx.match(name)
        if m:
            renders[int(m.group(1))] = os.path.join(work, name)
    return renders


def judge_page(p, features, picture, row, srow, res):
    """The findings on one page: the light rule's verdict against poppler's light share, the scan
    rule's against poppler's largest dark mark."""
    w, h, pix = picture
    light = light_share(w, h, pix)
    figures = {"page": p, "features": features, "poppler_light": round(light, 3), "poppler_size": [w, h],
               "leafsift_light": row.get("light"), "reason": row.get("reason")}
    findings = []
    if row.get("blank") and light < 99:
        kind = "border" if light >= 98.5 else "fail"
        res[kind].append(dict(figures, margin=round(99 - light, 3)))
        findings.append(dict(figures, kind=kind, margin=round(99 - light, 3)))
    if srow.get("blank"):
        area, edge_only = largest_mark(w, h, pix)
        if area * PX_MM2 >= MARK_MM2:
            entry = dict(figures, kind="scan", mark_mm2=round(area * PX_MM2, 2), edge_only=edge_only,
                         ink_mm2=srow.get("ink_mm2"), scan_reason=srow.get("reason"))
            res["scan"].append(entry)
            findings.append(entry)
    return findings


def check_file(tool, seed, index, npages, work, out, keep_all):
    data, features = make_file(seed, index, npages)
    stem = "s%d-f%d" % (seed, index)
    pdf = os.path.join(work, stem + ".pdf")
    with open(pdf, "wb") as f:
        f.write(data)
    res = {"pages": len(features), "fail": [], "border": [], "scan": [], "crash": [], "timeout": [],
           "refused": [], "unrendered": 0}
    runs = run_leafsift(tool, pdf, stem, res)
    renders = poppler_renders(pdf, work, stem)
    findings = []
    for p in range(1, len(features) + 1):
        try:
            picture = read_pgm(renders[p])
        except (KeyError, ValueError, IndexError):
            res["unrendered"] += 1
            continue
        finally:
            if p in renders:
                os.remove(renders[p])
        findings += judge_page(p, features[p - 1], picture, runs["light"].get(p, {}), runs["scan"].get(p, {}),
                               res)
    if findings or res["crash"] or res["timeout"] or res["refused"] or keep_all:
        shutil.copy(pdf, os.path.join(out, stem + ".pdf"))
        with open(os.path.join(out, stem + ".json"), "w") as f:
            json.dump({"seed": seed, "file": index, "pages": features, "findings": findings,
                       "crash": res["crash"], "timeout": res["timeout"], "refused": res["refused"]}, f, indent=1)
    os.remove(pdf)
    return res


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("leafsift")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=None, help="files to make (default 50 unless --minutes)")
    ap.add_argument("--minutes", type=float, default=None, help="make files until this much time has passed")
    ap.add_argument("-j", type=int, default=1, dest="jobs")
    ap.add_argument("--pages", type=int, default=8, help="pages per file")
    ap.add_argument("--out", default="pagegen-out")
    ap.add_argument("--keep-all", action="store_true", help="keep every file, not only those with findings")
    ap.add_argument("--quiet", action="store_true", help="only the summary")
    a = ap.parse_args()
    if shutil.which("pdftoppm") is None:
        sys.exit("pagegen: pdftoppm (poppler-utils) is needed")
    count = a.count if a.count is not None else (None if a.minutes else 50)
    deadline = time.monotonic() + a.minutes * 60 if a.minutes else None
    os.makedirs(a.out, exist_ok=True)
    tool = os.path.abspath(a.leafsift)
    work = tempfile.mkdtemp(prefix="pagegen")
    tot = Counter()
    by_feature = {k: (Counter(), Counter()) for k in ("fail", "border", "scan")}   # (any, alone)
    lock = threading.Lock()

    def report(index, res):
        with lock:
            tot["files"] += 1
            tot["pages"] += res["pages"]
            for k in ("fail", "border", "scan", "crash", "timeout", "refused"):
                tot[k] += len(res[k])
            tot["unrendered"] += res["unrendered"]
            tot["scan_edge"] += sum(1 for e in res["scan"] if e["edge_only"])
            for k, (anywhere, alone) in by_feature.items():
                for e in res[k]:
                    fams = {family(f) for f in e["features"]}
                    anywhere.update(fams)
                    if len(fams - BOX_FEATURES) == 1:
                        alone.update(fams - BOX_FEATURES)
            if not a.quiet:
                for e in res["fail"]:
                    print("FAIL s%d-f%d p%d poppler light %.2f %% (%.2f below 99) features %s"
                          % (a.seed, index, e["page"], e["poppler_light"], e["margin"], ",".join(e["features"])))
                for e in res["scan"]:
                    print("SCAN s%d-f%d p%d mark %.1f mm2%s features %s"
                          % (a.seed, index, e["page"], e["mark_mm2"], " (edge only)" if e["edge_only"] else "",
                             ",".join(e["features"])))
                for s in res["crash"] + res["timeout"] + res["refused"]:
                    print("PROBLEM", s)
                sys.stdout.flush()

    try:
        with ThreadPoolExecutor(max_workers=a.jobs) as ex:
            pending, index = set(), 0
            while True:
                more = (count is None or index < count) and (deadline is None or time.monotonic() < deadline)
                if more and len(pending) < a.jobs:
                    fut = ex.submit(check_file, tool, a.seed, index, a.pages, work, a.out, a.keep_all)
                    fut.index = index
                    pending.add(fut)
                    index += 1
                    continue
                if not pending:
                    break
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for fut in done:
                    report(fut.index, fut.result())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for k, title in (("fail", "failures"), ("border", "borderline"), ("scan", "scan-rule failures")):
        anywhere, alone = by_feature[k]
        if anywhere:
            print("%s by feature (pages with it / with it as the only drawing feature): %s"
                  % (title, ", ".join("%s %d/%d" % (f, n, alone[f]) for f, n in anywhere.most_common())))
    print("%d files, %d pages: %d failures (light rule), %d borderline, %d scan-rule failures (%d with marks only within "
          "20 mm of the edge), %d crashes, %d timeouts, %d refused, %d pages poppler did not render"
          % (tot["files"], tot["pages"], tot["fail"], tot["border"], tot["scan"], tot["scan_edge"], tot["crash"], tot["timeout"],
             tot["refused"], tot["unrendered"]))
    return 1 if tot["fail"] or tot["crash"] or tot["timeout"] else 0


if __name__ == "__main__":
    sys.exit(main())
