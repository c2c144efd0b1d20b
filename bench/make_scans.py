#!/usr/bin/python3
"""Builds the 500-page scan files that bench/run_scans.py times leafsift on.

A duplex scan as an office scanner writes it: A4 pages, odd pages content, even pages the blank
backs of the sheets. The pictures come from ../shared/corpus/scans (pages.tsv says which of its pages
are content and which are blank), redrawn at the scan resolution with pdftoppm and encoded with
Debian's codec tools:

    grey-jpeg-200.pdf    grey JPEG, 200 dpi         (cjpeg, about 120 MB)
    colour-jpeg-300.pdf  colour JPEG 4:2:0, 300 dpi (cjpeg, about 250 MB)
    g4-300.pdf           black and white, CCITT G4, 300 dpi (ppm2tiff -c g4, about 14 MB)
    text-500.pdf         a born-digital manual from ../shared/corpus/real, repeated with qpdf
                         to 500 pages (about 3 MB)

A few distinct pictures serve all pages, but every page has its own image object with its own copy
of the data, so that a reader caches nothing from one page to the next. Beside each scan file,
NAME.images lists the encoded picture of each page in order (the floors in run_scans.py decode
exactly those: the JPEG pictures with djpeg, and for G4 the TIFF each strip was taken from, kept
beside it, with tiffinfo -D). The encoded pictures are kept in DIR/pool and reused; a file already
built is left alone unless --force.

usage: make_scans.py [DIR] [--force] [--shared DIR]      (DIR defaults to ../scan-bench beside the repository)
Needs Debian's python3 and poppler-utils, libjpeg-turbo-progs, libtiff-tools and qpdf.
"""
import argparse
import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# Beside the repository, never inside it: the files take about 390 MB.
DEFAULT_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                           "scan-bench"))

PAGES = 500
A4_PT = (595.276, 841.89)
A4_MM = (210, 297)

# Each scan: the corpus file its pictures come from, the resolution, how pdftoppm draws it and how
# the picture is encoded. Qualities are chosen so that the files come to the sizes of real scans.
SCANS = [
    {"name": "grey-jpeg-200", "source": "s02-gray-jpeg-letter-200.pdf", "dpi": 200,
     "draw": ["-gray"], "codec": "jpeg", "quality": 91},
    {"name": "colour-jpeg-300", "source": "s01-color-jpeg-a4-150.pdf", "dpi": 300,
     "draw": [], "codec": "jpeg", "quality": 90},
    {"name": "g4-300", "source": "s03-bw-g4-a4-300.pdf", "dpi": 300,
     "draw": ["-mono"], "codec": "g4"},
]
TEXT = {"name": "text-500", "source": "developers-manual-114p.pdf"}


def run(argv, **kw):
    subprocess.run(argv, check=True, **kw)


def pool_pages(pages_tsv, source):
    """The content and blank pages of one corpus file, upright ones only (a landscape page
    stretched onto A4 would not look like a scan)."""
    content, blank = [], []
    with open(pages_tsv, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["file"] != source:
                continue
            w, h = (float(v) for v in row["size_pt"].split("x"))
            if w > h:
                continue
            if row["role"] == "content":
                content.append(int(row["page"]))
            elif row["role"] == "blank":
                blank.append(int(row["page"]))
    if not content or not blank:
        sys.exit(f"{source}: no content or no blank pages in {pages_tsv}")
    return content, blank


def pixel_size(dpi):
    return tuple(round(mm / 25.4 * dpi) for mm in A4_MM)


def tiff_strip(path):
    """The one G4 strip of a TIFF written by ppm2tiff, checked to be what /CCITTFaxDecode with
    /K -1 reads: Group 4, one strip, bits in their natural order, 0 for white."""
    data = open(path, "rb").read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (ifd,) = struct.unpack_from(order + "I", data, 4)
    (count,) = struct.unpack_from(order + "H", data, ifd)
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack_from(order + "HHII", data, ifd + 2 + 12 * i)
        if typ == 3 and n == 1:  # SHORT held in the first half of the value field
            (value,) = struct.unpack_from(order + "H", data, ifd + 2 + 12 * i + 8)
        tags[tag] = (n, value)
    compression, photometric = tags[259][1], tags[262][1]
    fill_order = tags.get(266, (1, 1))[1]
    if compression != 4 or photometric != 0 or fill_order != 1 or tags[273][0] != 1:
        sys.exit(f"{path}: not a one-strip min-is-white G4 TIFF")
    offset, length = tags[273][1], tags[279][1]
    return data[offset:offset + length]


def encode(scan, page, width, height, out, tmp):
    """Draws one corpus page at the scan resolution and writes its encoded picture to out."""
    src = os.path.join(scan["scans_dir"], scan["source"])
    stem = os.path.join(tmp, "p")
    run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(scan["dpi"]), *scan["draw"],
         "-scale-to-x", str(width), "-scale-to-y", str(height), "-singlefile", src, stem])
    drawn = stem + {"-gray": ".pgm", "-mono": ".pbm"}.get(next(iter(scan["draw"]), ""), ".ppm")
    if scan["codec"] == "jpeg":
        with open(out + ".part", "wb") as f:
            run(["cjpeg", "-quality", str(scan["quality"]), drawn], stdout=f)
    else:
        tif = os.path.splitext(out)[0] + ".tif"
        run(["ppm2tiff", "-c", "g4", "-r", str(height), drawn, tif + ".part"])
        with open(out + ".part", "wb") as f:
            f.write(tiff_strip(tif + ".part"))
        os.replace(tif + ".part", tif)
    os.remove(drawn)
    os.replace(out + ".part", out)


def make_pool(scan, pool_dir, width, height):
    """The encoded pictures of one scan, made once: content pictures first, then blank ones."""
    content, blank = pool_pages(scan["pages_tsv"], scan["source"])
    tag = f"{scan['name']}-{width}x{height}" + (f"-q{scan['quality']}" if scan["codec"] == "jpeg" else "")
    ext = ".jpg" if scan["codec"] == "jpeg" else ".g4"
    made = {"content": [], "blank": []}
    with tempfile.TemporaryDirectory(dir=pool_dir) as tmp:
        for role, pages in (("content", content), ("blank", blank)):
            for page in pages:
                out = os.path.join(pool_dir, f"{tag}-p{page:02d}{ext}")
                kept = [out] + ([] if scan["codec"] == "jpeg" else [out[:-3] + ".tif"])
                if not all(os.path.exists(p) for p in kept):
                    encode(scan, page, width, height, out, tmp)
                made[role].append(out)
    return made


class PdfWriter:
    """Writes a PDF object by object, streams straight from their files, and its xref table."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.offsets = []
        self.f.write(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")

    def reserve(self):
        self.offsets.append(None)
        return len(self.offsets)

    def obj(self, num, body, stream=None):
        self.offsets[num - 1] = self.f.tell()
        self.f.write(b"%d 0 obj\n" % num)
        if stream is None:
            self.f.write(body + b"\nendobj\n")
            return
        self.f.write(body[:-2] + b" /Length %d >>\nstream\n" % len(stream))
        self.f.write(stream)
        self.f.write(b"\nendstream\nendobj\n")

    def close(self, root):
        xref = self.f.tell()
        self.f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.offsets) + 1))
        for off in self.offsets:
            self.f.write(b"%010d 00000 n \n" % off)
        self.f.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                     % (len(self.offsets) + 1, root, xref))
        self.f.close()


def image_dict(scan, width, height):
    if scan["codec"] == "jpeg":
        space = b"/DeviceGray" if "-gray" in scan["draw"] else b"/DeviceRGB"
        return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s"
                b" /BitsPerComponent 8 /Filter /DCTDecode >>" % (width, height, space))
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
            b" /BitsPerComponent 1 /Filter /CCITTFaxDecode"
            b" /DecodeParms << /K -1 /Columns %d /Rows %d >> >>" % (width, height, width, height))


def page_pictures(pool):
    """Odd pages take the content pictures in turn, even pages the blank backs in turn."""
    return [pool["content"][(n // 2) % len(pool["content"])] if n % 2 == 0
            else pool["blank"][(n // 2) % len(pool["blank"])] for n in range(PAGES)]


def write_scan(scan, path, pictures, width, height):
    w = PdfWriter(path + ".part")
    root, pages = w.reserve(), w.reserve()
    kids = []
    draw = b"q %.3f 0 0 %.3f 0 0 cm /Im0 Do Q" % A4_PT
    for picture in pictures:
        page, content, image = w.reserve(), w.reserve(), w.reserve()
        with open(picture, "rb") as f:
            w.obj(image, image_dict(scan, width, height), f.read())
        w.obj(content, b"<< >>", draw)
        w.obj(page, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.3f %.3f]"
                    b" /Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>"
              % (pages, *A4_PT, image, content))
        kids.append(b"%d 0 R" % page)
    w.obj(pages, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (len(kids), b" ".join(kids)))
    w.obj(root, b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.close(root)
    with open(path + ".images.part", "w") as f:
        f.write("".join(p + "\n" for p in pictures))
    os.replace(path + ".images.part", path[:-4] + ".images")
    os.replace(path + ".part", path)


def check_drawn(path):
    """A content page drawn darker than its blank back, so that a picture turned negative on the
    way (a photometric or colour-space slip) shows here and not as a strange benchmark."""
    with tempfile.TemporaryDirectory() as tmp:
        run(["pdftoppm", "-r", "12", "-gray", "-f", "1", "-l", "2", path,
             os.path.join(tmp, "c")])
        means = []
        for name in sorted(os.listdir(tmp)):
            data = open(os.path.join(tmp, name), "rb").read()
            pixels = data.split(b"\n", 3)[3]  # P5, size, maxval, then the samples
            means.append(sum(pixels) / len(pixels))
    if len(means) != 2 or not means[0] < means[1] or means[1] < 200:
        sys.exit(f"{path}: pages 1 and 2 drawn with mean grey {means}: not content then blank")


def make_text(real_dir, path):
    """500 pages of a text manual. Each repetition comes from its own copy of the file, so that
    qpdf writes its pages, fonts and contents again rather than sharing one set of objects."""
    src = os.path.join(real_dir, TEXT["source"])
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as tmp:
        npages = int(subprocess.run(["qpdf", "--show-npages", src], check=True,
                                    capture_output=True, text=True).stdout)
        args, left, i = [], PAGES, 0
        while left > 0:
            copy = os.path.join(tmp, f"copy{i}.pdf")
            shutil.copyfile(src, copy)
            take = min(left, npages)
            args += [copy, f"1-{take}"]
            left -= take
            i += 1
        run(["qpdf", "--empty", "--pages", *args, "--", path + ".part"])
    os.replace(path + ".part", path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir", nargs="?", default=DEFAULT_DIR)
    ap.add_argument("--force", action="store_true", help="rebuild the PDF files (not the pool)")
    ap.add_argument("--shared", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "..", "..", "shared"))
    args = ap.parse_args()
    scans_dir = os.path.join(args.shared, "corpus", "scans")
    if not os.path.isdir(scans_dir):
        sys.exit(f"{scans_dir} not found (pass --shared DIR)")
    pool_dir = os.path.join(args.dir, "pool")
    os.makedirs(pool_dir, exist_ok=True)
    for scan in SCANS:
        scan.update(scans_dir=scans_dir, pages_tsv=os.path.join(scans_dir, "pages.tsv"))
        path = os.path.join(args.dir, scan["name"] + ".pdf")
        width, height = pixel_size(scan["dpi"])
        pool = make_pool(scan, pool_dir, width, height)
        if os.path.exists(path) and not args.force:
            print(f"{path}: kept")
            continue
        write_scan(scan, path, page_pictures(pool), width, height)
        check_drawn(path)
        print(f"{path}: {os.path.getsize(path) / 1e6:.1f} MB")
    path = os.path.join(args.dir, TEXT["name"] + ".pdf")
    if os.path.exists(path) and not args.force:
        print(f"{path}: kept")
    else:
        make_text(os.path.join(args.shared, "corpus", "real"), path)
        print(f"{path}: {os.path.getsize(path) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
