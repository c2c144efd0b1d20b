"""Blank-page detection and removal for PDF files, over the leafsift shared library.

detect() lists the blank pages of a file, remove() writes a copy without them and analyze()
shows the figures each verdict rests on. Every call goes through one process-wide lock: the
library keeps its result and error texts in shared buffers, so threads take turns; run
several processes for parallel work.

Two rules judge a page, as in the command-line tool. The scan rule, the default, is for
scanned paper: it counts only ink clearly darker than the page's own paper, in marks larger
than dust, so a near-blank page (a signature, one handwritten line, a stamp, a page number)
is kept while scanner edges and bands, punch holes, dust and show-through from the back do
not keep a blank sheet. The light rule (rule="light", or a threshold) is the plain
percentage of light pixels, for files made on a computer, where an empty page is truly
white and the smallest mark is meant.
"""
import atexit
import ctypes
import ctypes.util
import glob
import json
import math
import numbers
import os
import threading

__version__ = "0.1.0"
__all__ = ["detect", "remove", "analyze", "LeafsiftError", "__version__"]


class LeafsiftError(Exception):
    """A call the library refused or could not complete; str() is the library's reason.

    A file name it quotes comes back as os.fsdecode gives it: bytes that are not UTF-8 are
    lone surrogates, so the name in the message is the name that was passed (print it with
    errors="surrogateescape" or "backslashreplace")."""


# The scan rule's settings; the light rule has only its threshold.
_SCAN_KEYS = ("margin_mm", "speck_mm2", "contrast", "max_ink_mm2", "faint_mm2",
              "min_paper_tone", "max_paper_tint")


def _candidates():
    # A copy placed in the package at install time wins over whatever the loader would find,
    # so an installed package always talks to the library it was built against.
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "libleafsift.so*"))):
        if os.path.isfile(path):
            yield path
    yield "libleafsift.so.0"
    yield "libleafsift.so"
    found = ctypes.util.find_library("leafsift")
    if found:
        yield found


def _load():
    failures = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            failures.append(f"{candidate}: {e}")
    raise LeafsiftError(
        "cannot load the leafsift shared library; install the package with "
        "LEAFSIFT_LIBRARY=/path/to/libleafsift.so, or put libleafsift.so.0 on the loader's "
        "path (LD_LIBRARY_PATH or ldconfig). Tried: " + "; ".join(failures))


_lib, _library_path = _load()

_lib.leafsift_init.restype = ctypes.c_int
_lib.leafsift_init.argtypes = []
_lib.leafsift_cleanup.restype = None
_lib.leafsift_cleanup.argtypes = []
_lib.leafsift_last_error.restype = ctypes.c_char_p
_lib.leafsift_last_error.argtypes = []
_lib.leafsift_stats.restype = ctypes.c_char_p
_lib.leafsift_stats.argtypes = []
_lib.leafsift_detect_ex.restype = ctypes.c_char_p
_lib.leafsift_detect_ex.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_lib.leafsift_remove_ex.restype = ctypes.c_int
_lib.leafsift_remove_ex.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
_lib.leafsift_analyze.restype = ctypes.c_char_p
_lib.leafsift_analyze.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

# Held from each call until its result or error text has been copied out: the next call
# would overwrite them.
_lock = threading.Lock()

with _lock:
    _lib.leafsift_init()


def _cleanup():
    with _lock:
        _lib.leafsift_cleanup()


atexit.register(_cleanup)


def _path_bytes(path, what):
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be str, bytes or os.PathLike, not {type(path).__name__}")
    try:
        raw = os.fsencode(path)
    except UnicodeEncodeError as e:
        raise LeafsiftError(f"{what} cannot be encoded as a file name: {e}") from None
    # ctypes would end the C string at the first NUL and quietly open another file.
    if b"\0" in raw:
        raise LeafsiftError(f"{what} contains a NUL byte")
    return raw


def _number_text(value):
    if isinstance(value, numbers.Integral):
        return json.dumps(int(value))
    value = float(value)
    if math.isfinite(value):
        return json.dumps(value)
    # JSON has no infinity or NaN; a number past every range lets the library refuse it
    # with its own message naming the key.
    return "-1e999" if value < 0 else "1e999"


def _check_rule_types(threshold, rule, options):
    if rule is not None and not isinstance(rule, str):
        raise TypeError(f"rule must be a str, \"scan\" or \"light\", not {type(rule).__name__}")
    if threshold is not None and (isinstance(threshold, bool)
                                  or not isinstance(threshold, numbers.Integral)):
        raise TypeError(f"threshold must be an int, not {type(threshold).__name__}")
    for key, value in options.items():
        if key not in _SCAN_KEYS:
            raise TypeError(f"unexpected keyword argument {key!r}; the options are "
                            + ", ".join(_SCAN_KEYS))
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"{key} must be a number, not {type(value).__name__}")


def _chosen_rule(threshold, rule, options):
    """The rule in force, as the tool chooses it: the scan rule unless the light one is named
    or implied by a threshold, which only the light rule has. A setting of the other rule is
    refused rather than quietly ignored, since its caller expects it to change the verdicts."""
    if rule is None:
        rule = "scan" if threshold is None else "light"
        light_by = f"the light rule, which threshold={threshold!r} chooses"
    else:
        light_by = "rule='light'"
    if rule == "scan" and threshold is not None:
        raise ValueError("threshold applies only to the light rule, not to rule='scan'")
    if rule == "light" and options:
        key = next(iter(options))
        raise ValueError(f"{key} applies only to the scan rule, not to {light_by}")
    # Any other name goes to the library, whose refusal names the "rule" key.
    return rule


def _options_text(threshold, rule, pages, options, copy=None, password=None):
    _check_rule_types(threshold, rule, options)
    if pages is not None and not isinstance(pages, str):
        raise TypeError(f"pages must be a str such as \"1-250\", not {type(pages).__name__}")
    if password is not None and not isinstance(password, str):
        raise TypeError(f"password must be a str, not {type(password).__name__}")
    # The library's own default is the light rule, kept for its older callers; the rule is
    # always sent so that the binding's default is the scan rule.
    fields = [("rule", json.dumps(_chosen_rule(threshold, rule, options)))]
    if threshold is not None:
        fields.append(("threshold", json.dumps(int(threshold))))
    if pages is not None:
        # The library reads the ranges and names what it refuses.
        fields.append(("pages", json.dumps(pages)))
    if copy is not None:
        fields.append(("copy", json.dumps(copy)))
    if password is not None:
        fields.append(("password", json.dumps(password)))
    fields += [(key, _number_text(value)) for key, value in options.items()]
    return ("{" + ",".join(json.dumps(k) + ":" + v for k, v in fields) + "}").encode()


def _error():
    # Called with the lock held. The text may quote a file name that is not UTF-8; decoded as
    # Python decodes file names, it matches the tool's JSON and the caller's own str path.
    return LeafsiftError(_lib.leafsift_last_error().decode("utf-8", "surrogateescape"))


def detect(path, threshold=None, rule=None, pages=None, password=None, **options):
    """The blank pages of the PDF file at path, as a list of 1-based page numbers.

    rule is "scan" (the default) or "light". Choose scan for scanned paper: it keeps
    near-blank pages (a signature, a handwritten line, a stamp, a page number) and is not
    fooled by scanner edges, punch holes, dust or show-through; its settings are margin_mm,
    speck_mm2, contrast, max_ink_mm2, faint_mm2, min_paper_tone and max_paper_tint. Choose
    light for born-digital files: a page is blank when threshold percent of its pixels are
    light (1..100, default 99; 0 or less means 99). A threshold given without a rule chooses
    the light rule. A setting of the rule not in force (threshold with rule="scan", a scan
    setting with the light rule) raises ValueError.
    pages, such as "1-250", "251-" or "1-5,9", judges only those pages (pages past the last
    are not there), so that one large file can be split over processes; the others are not
    drawn and never listed. password opens an encrypted file, as its owner's or its user's
    password; without it only the empty password is tried ("this PDF needs a password: ..."
    otherwise).
    Path may be str, bytes or os.PathLike; a name that is not UTF-8 is passed as bytes or
    as the str os.fsdecode makes of it. Raises LeafsiftError when the file cannot be read or
    an option is out of range, TypeError for an argument of the wrong type."""
    text = _options_text(threshold, rule, pages, options, password=password)
    raw = _path_bytes(path, "path")
    with _lock:
        result = _lib.leafsift_detect_ex(raw, text)
        if result is None:
            raise _error()
    return json.loads(result)


def remove(path, output, threshold=None, rule=None, pages=None, copy="document", password=None,
           **options):
    """Writes output as a copy of the PDF file at path without its blank pages.

    Returns {"before": pages in, "after": pages out, "removed": [page numbers]}. The rule
    and options as for detect() (the scan rule unless rule="light" or a threshold is given); under pages the pages outside the ranges are kept untouched and the counts
    are those of the whole file. copy="document" (the default) writes the document itself
    less those pages, keeping annotations, outline, links, labels, form, tags and metadata;
    copy="pages" redraws every kept page in a new file that keeps only how the pages look.
    The copy of an encrypted file is encrypted as it was (same passwords and permissions); a
    file whose permissions forbid taking pages out is refused unless password is its owner's.
    On failure output is left untouched and LeafsiftError is raised."""
    if not isinstance(copy, str):
        raise TypeError(f"copy must be a str, \"document\" or \"pages\", not {type(copy).__name__}")
    text = _options_text(threshold, rule, pages, options, copy, password)
    raw_in = _path_bytes(path, "path")
    raw_out = _path_bytes(output, "output")
    with _lock:
        if not _lib.leafsift_remove_ex(raw_in, raw_out, text):
            raise _error()
        stats = _lib.leafsift_stats()
    if stats is None:
        raise LeafsiftError("the library reported success but gave no counts")
    return json.loads(stats)


def analyze(path, threshold=None, rule=None, pages=None, password=None, **options):
    """One dict per page of the PDF file at path: "page", "text", "unread", "light",
    "ink_mm2" and "blank", the figures the verdicts of detect() rest on, and "reason", why:
    "blank", "text", "unread", "shading", "annotation", "ink", or under the scan rule "paper"
    (the page's tone is too dark or too colourful to be paper). "light" is the light rule's
    figure, "ink_mm2" the scan rule's; the other is None. The rule and options as for
    detect() (the scan rule by default);
    under pages only the pages in the ranges that the file has, in page order."""
    text = _options_text(threshold, rule, pages, options, password=password)
    raw = _path_bytes(path, "path")
    with _lock:
        result = _lib.leafsift_analyze(raw, text)
        if result is None:
            raise _error()
    return json.loads(result)["pages"]
