"""The Python binding against the command-line tool and against fixtures whose verdicts are
known: the same results through both doors, errors raised rather than crashes, and calls
from several threads kept apart."""
import filecmp
import os
import pathlib
import shutil
import subprocess
import threading

import pytest

import leafsift
from conftest import FIXTURES, json_lines, make_pdf, TEXT, WHITE

# keyword options of the binding -> the tool's flags for the same run. The rule is named to the
# tool, whose own default has changed, so that the table holds for a tool of either default.
RULES = [
    ({}, ["--rule", "scan"]),
    ({"rule": "light"}, ["--rule", "light"]),
    ({"threshold": 50}, ["-t", "50"]),
    ({"threshold": 100}, ["-t", "100"]),
    ({"rule": "scan"}, ["--rule", "scan"]),
    ({"rule": "scan", "max_ink_mm2": 500, "contrast": 40}, ["--rule", "scan", "--max-ink", "500",
                                                           "--contrast", "40"]),
    ({"rule": "scan", "margin_mm": 0, "speck_mm2": 0.5, "faint_mm2": 20},
     ["--rule", "scan", "--margin", "0", "--speck", "0.5", "--faint", "20"]),
    ({"rule": "scan", "min_paper_tone": 200, "max_paper_tint": 10},
     ["--rule", "scan", "--paper-tone", "200", "--paper-tint", "10"]),
]
RULE_IDS = ["default", "light", "t50", "t100", "scan", "scan-loose", "scan-margins", "scan-paper"]
FILES = sorted(FIXTURES) + ["sample"]


def fixture_path(name, pdf_dir, sample_pdf):
    return sample_pdf if name == "sample" else pdf_dir / name


def is_light(kwargs):
    return kwargs.get("rule") == "light" or "threshold" in kwargs


def test_library_is_the_copy_next_to_the_package():
    package_dir = pathlib.Path(leafsift.__file__).resolve().parent
    loaded = pathlib.Path(leafsift._library_path)
    assert loaded.parent == package_dir
    with open("/proc/self/maps") as maps:
        assert str(loaded) in maps.read()
    source = os.environ.get("LEAFSIFT_LIBRARY")
    if source:
        assert filecmp.cmp(loaded, os.path.realpath(source), shallow=False)


@pytest.mark.parametrize("kwargs", [{}, {"rule": "scan"}, {"rule": "light"}, {"threshold": 99}],
                         ids=["default", "scan", "light", "t99"])
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_known_verdicts(pdf_dir, name, kwargs):
    _, scan, light = FIXTURES[name]
    expected = light if is_light(kwargs) else scan
    assert leafsift.detect(pdf_dir / name, **kwargs) == expected
    pages = leafsift.analyze(pdf_dir / name, **kwargs)
    assert [p["page"] for p in pages] == list(range(1, len(FIXTURES[name][0]) + 1))
    assert [p["page"] for p in pages if p["blank"]] == expected


def test_scan_rule_is_the_default(tool, tmp_path, pdf_dir):
    # The library's own calls keep the light rule by default, so only a binding that asks for
    # the scan rule keeps mixed.pdf's small grey mark (page 5).
    path = pdf_dir / "mixed.pdf"
    assert leafsift.detect(path) == leafsift.detect(path, rule="scan") == [1, 4]
    assert leafsift.detect(path, rule="light") == [1, 4, 5]
    assert leafsift.analyze(path) == leafsift.analyze(path, rule="scan")
    assert all(p["light"] is None for p in leafsift.analyze(path))
    default, scan = tmp_path / "default.pdf", tmp_path / "scan.pdf"
    assert leafsift.remove(path, default) == leafsift.remove(path, scan, rule="scan")
    assert default.read_bytes() == scan.read_bytes()
    run = tool("detect", "--json", "--rule", "scan", path)
    assert json_lines(run.stdout)[0]["blank"] == leafsift.detect(path)


# keyword options that mix the rules -> the words the ValueError must hold: the keyword and
# the rule it does not belong to.
MIXED_RULES = [
    ({"rule": "scan", "threshold": 50}, ["threshold", "scan"]),
    ({"rule": "light", "margin_mm": 8}, ["margin_mm", "light"]),
    ({"rule": "light", "threshold": 90, "max_paper_tint": 10}, ["max_paper_tint", "light"]),
    ({"threshold": 50, "speck_mm2": 1}, ["speck_mm2", "light", "threshold"]),
]


@pytest.mark.parametrize("call", ["detect", "remove", "analyze"])
@pytest.mark.parametrize("kwargs,words", MIXED_RULES)
def test_option_of_the_other_rule(tmp_path, pdf_dir, call, kwargs, words):
    out = tmp_path / "out.pdf"
    args = (pdf_dir / "mixed.pdf", out) if call == "remove" else (pdf_dir / "mixed.pdf",)
    with pytest.raises(ValueError) as caught:
        getattr(leafsift, call)(*args, **kwargs)
    assert all(w in str(caught.value) for w in words), str(caught.value)
    assert not out.exists()


def test_text_page_is_never_rendered(pdf_dir):
    text_page = leafsift.analyze(pdf_dir / "mixed.pdf")[2]
    assert text_page["text"] is True and text_page["blank"] is False
    assert text_page["light"] is None and text_page["ink_mm2"] is None
    assert text_page["reason"] == "text"


@pytest.mark.parametrize("kwargs,flags", RULES, ids=RULE_IDS)
@pytest.mark.parametrize("name", FILES)
def test_detect_and_analyze_match_the_tool(tool, pdf_dir, sample_pdf, name, kwargs, flags):
    path = fixture_path(name, pdf_dir, sample_pdf)
    run = tool("detect", "--json", *flags, path)
    assert run.returncode == 0, run.stderr
    [line] = json_lines(run.stdout)
    assert leafsift.detect(path, **kwargs) == line["blank"]

    run = tool("pages", "--json", *flags, path)
    assert run.returncode == 0, run.stderr
    figure = "light" if is_light(kwargs) else "ink_mm2"
    want = [{"page": r["page"], "text": r["text"], figure: r[figure], "blank": r["blank"],
             "unread": r.get("unread", False), "reason": r["reason"]}
            for r in json_lines(run.stdout)]
    got = [{k: p[k] for k in ("page", "text", figure, "blank", "unread", "reason")}
           for p in leafsift.analyze(path, **kwargs)]
    assert got == want


@pytest.mark.parametrize("copy", ["document", "pages"])
@pytest.mark.parametrize("kwargs,flags", RULES[:2], ids=RULE_IDS[:2])
@pytest.mark.parametrize("name", ["mixed.pdf", "none-blank.pdf", "sample"])
def test_remove_matches_the_tool(tool, tmp_path, pdf_dir, sample_pdf, name, kwargs, flags, copy):
    path = fixture_path(name, pdf_dir, sample_pdf)
    ours, theirs = tmp_path / "ours.pdf", tmp_path / "theirs.pdf"
    stats = leafsift.remove(path, ours, copy=copy, **kwargs)
    run = tool("remove", "--copy", copy, *flags, path, theirs)
    assert run.returncode == 0, run.stderr
    assert stats == json_lines(run.stdout)[0]
    assert stats["removed"] == leafsift.detect(path, **kwargs)
    assert stats["after"] == stats["before"] - len(stats["removed"])
    assert ours.read_bytes() == theirs.read_bytes()
    assert leafsift.detect(ours, **kwargs) == []
    assert len(leafsift.analyze(ours)) == stats["after"]


@pytest.mark.parametrize("kwargs", [{}, {"rule": "light"}], ids=["scan", "light"])
def test_page_ranges(tool, tmp_path, pdf_dir, kwargs):
    # mixed.pdf: white, black box, text, white paint, small mark.
    path = pdf_dir / "mixed.pdf"
    whole = leafsift.analyze(path, **kwargs)
    parts = [leafsift.analyze(path, pages=r, **kwargs) for r in ("1-2", " 3 ", "4-9")]
    assert [p for part in parts for p in part] == whole
    assert leafsift.analyze(path, pages="9-", **kwargs) == []
    assert leafsift.analyze(path, pages="5,1", **kwargs) == [whole[0], whole[4]]
    blank = leafsift.detect(path, **kwargs)
    assert leafsift.detect(path, pages="2-4", **kwargs) == [p for p in blank if 2 <= p <= 4]
    assert leafsift.detect(path, pages=None, **kwargs) == blank

    flags = ["--rule", kwargs.get("rule", "scan")]
    run = tool("detect", "--json", "--pages", "4-", *flags, path)
    assert json_lines(run.stdout)[0]["blank"] == leafsift.detect(path, pages="4-", **kwargs)
    out = tmp_path / "kept.pdf"
    stats = leafsift.remove(path, out, pages="2-", **kwargs)
    assert stats == {"before": 5, "after": 5 - len(stats["removed"]),
                     "removed": [p for p in blank if p >= 2]}
    # Page 1, white, was outside the range and is still there.
    assert leafsift.detect(out, pages="1", **kwargs) == [1]


@pytest.mark.parametrize("make_path", [str, os.fsencode, pathlib.Path],
                         ids=["str", "bytes", "pathlike"])
def test_path_types(pdf_dir, make_path):
    assert leafsift.detect(make_path(str(pdf_dir / "mixed.pdf"))) == FIXTURES["mixed.pdf"][1]


@pytest.mark.parametrize("name", [b"caf\xe9-\xff.pdf", "r\u00e9sum\u00e9\n\u65e5.pdf".encode(),
                                  b"tab\there\\b\x08.pdf"], ids=["latin1", "utf8-newline", "controls"])
def test_names_that_are_not_plain(tmp_path, name):
    # Bytes as os.listdir(bytes) gives them, and the str os.fsdecode makes of them, surrogates
    # and all, name the same file; a message quoting the name gives back the same str.
    raw = os.fsencode(tmp_path) + b"/" + name
    with open(raw, "wb") as f:
        f.write(make_pdf([TEXT, WHITE]))
    as_str = os.fsdecode(raw)
    assert os.listdir(tmp_path) == [os.fsdecode(name)]
    for path in (raw, as_str, pathlib.Path(as_str)):
        assert leafsift.detect(path) == [2]
        assert [p["blank"] for p in leafsift.analyze(path, rule="light")] == [False, True]
    out = as_str + ".out.pdf"
    assert leafsift.remove(raw, out)["after"] == 1
    assert leafsift.analyze(os.fsencode(out))[0]["text"] is True
    missing = as_str + ".gone.pdf"
    with pytest.raises(leafsift.LeafsiftError) as caught:
        leafsift.detect(missing)
    assert missing in str(caught.value)


def missing(d):
    return d / "no-such-file.pdf"


def broken(d):
    return d / "not-a-pdf.pdf"


def good(d):
    return d / "mixed.pdf"


# (path maker, keyword options, exception, words its message must hold)
ERRORS = [
    (good, {"colour": 3}, TypeError, "colour"),
    (good, {"rule": 1}, TypeError, "rule"),
    (good, {"rule": "dark"}, leafsift.LeafsiftError, '"rule"'),
    (good, {"threshold": "99"}, TypeError, "threshold"),
    (good, {"threshold": 99.5}, TypeError, "threshold"),
    (good, {"threshold": True}, TypeError, "threshold"),
    (good, {"threshold": 10**30}, leafsift.LeafsiftError, '"threshold"'),
    (good, {"margin_mm": "8"}, TypeError, "margin_mm"),
    (good, {"margin_mm": None}, TypeError, "margin_mm"),
    (good, {"speck_mm2": False}, TypeError, "speck_mm2"),
    (good, {"margin_mm": 51}, leafsift.LeafsiftError, '"margin_mm"'),
    (good, {"speck_mm2": -1}, leafsift.LeafsiftError, '"speck_mm2"'),
    (good, {"contrast": 0}, leafsift.LeafsiftError, '"contrast"'),
    (good, {"max_ink_mm2": float("inf")}, leafsift.LeafsiftError, '"max_ink_mm2"'),
    (good, {"faint_mm2": float("nan")}, leafsift.LeafsiftError, '"faint_mm2"'),
    (good, {"pages": 3}, TypeError, "pages"),
    (good, {"pages": "5-3"}, leafsift.LeafsiftError, '"pages"'),
    (good, {"pages": "0"}, leafsift.LeafsiftError, '"pages"'),
    (missing, {}, leafsift.LeafsiftError, "no-such-file.pdf"),
    (broken, {}, leafsift.LeafsiftError, "not-a-pdf.pdf"),
    (lambda d: "\ud800.pdf", {}, leafsift.LeafsiftError, "encode"),
    (lambda d: str(good(d)) + "\0trailing", {}, leafsift.LeafsiftError, "NUL"),
    (lambda d: os.fsencode(good(d)) + b"\0", {}, leafsift.LeafsiftError, "NUL"),
    (lambda d: 5, {}, TypeError, "int"),
    (lambda d: None, {}, TypeError, "NoneType"),
]


@pytest.mark.parametrize("call", ["detect", "remove", "analyze"])
@pytest.mark.parametrize("make_path,kwargs,error,words", ERRORS)
def test_errors(tmp_path, pdf_dir, call, make_path, kwargs, error, words):
    path = make_path(pdf_dir)
    out = tmp_path / "out.pdf"
    args = (path, out) if call == "remove" else (path,)
    with pytest.raises(error) as caught:
        getattr(leafsift, call)(*args, **kwargs)
    assert words in str(caught.value)
    if error is leafsift.LeafsiftError:
        assert str(caught.value)
    assert not out.exists()
    # A failure leaves nothing behind: the next call works as before.
    assert leafsift.detect(good(pdf_dir)) == FIXTURES["mixed.pdf"][1]


def test_copy_layouts(pdf_dir, tmp_path):
    # The document copy is the default; the layout is the library's to judge, and only remove
    # takes one.
    default, document = tmp_path / "default.pdf", tmp_path / "document.pdf"
    leafsift.remove(good(pdf_dir), default)
    leafsift.remove(good(pdf_dir), document, copy="document")
    assert default.read_bytes() == document.read_bytes()
    with pytest.raises(leafsift.LeafsiftError, match='"copy"'):
        leafsift.remove(good(pdf_dir), tmp_path / "x.pdf", copy="forms")
    with pytest.raises(TypeError, match="copy"):
        leafsift.remove(good(pdf_dir), tmp_path / "x.pdf", copy=1)
    with pytest.raises(TypeError, match="copy"):
        leafsift.detect(good(pdf_dir), copy="pages")
    assert not (tmp_path / "x.pdf").exists()


@pytest.mark.skipif(shutil.which("qpdf") is None, reason="qpdf not installed")
def test_passwords(pdf_dir, tmp_path):
    # A password with characters beyond ASCII reaches the library as the user typed it.
    locked = tmp_path / "locked.pdf"
    subprocess.run(["qpdf", "--encrypt", "us\u00e9r", "own\u20acr", "256", "--",
                    str(good(pdf_dir)), str(locked)], check=True)
    expected = FIXTURES["mixed.pdf"][1]  # the default rule's
    with pytest.raises(leafsift.LeafsiftError, match="this PDF needs a password"):
        leafsift.detect(locked)
    for password in ["us\u00e9r", "own\u20acr"]:
        assert leafsift.detect(locked, password=password) == expected
        assert [p["blank"] for p in leafsift.analyze(locked, password=password)] == \
            [p["blank"] for p in leafsift.analyze(good(pdf_dir))]
    copy = tmp_path / "copy.pdf"
    stats = leafsift.remove(locked, copy, password="us\u00e9r")
    assert stats["removed"] == expected
    assert leafsift.detect(copy, password="us\u00e9r") == []
    with pytest.raises(leafsift.LeafsiftError, match="needs a password"):
        leafsift.detect(copy)
    with pytest.raises(TypeError, match="password"):
        leafsift.detect(locked, password=b"user")


def test_bad_output_path(pdf_dir, tmp_path):
    with pytest.raises(leafsift.LeafsiftError):
        leafsift.remove(good(pdf_dir), tmp_path / "no-such-dir" / "out.pdf")
    for bad in (7, "x\0.pdf"):
        with pytest.raises((TypeError, leafsift.LeafsiftError)):
            leafsift.remove(good(pdf_dir), bad)


def outcome(call, *args):
    try:
        return call(*args)
    except leafsift.LeafsiftError as e:
        return ("error", str(e))


def test_threads_keep_their_results(pdf_dir, tmp_path):
    # Files with different answers, and two failures with different texts, taken in a
    # different order by each thread: a result or error text read outside the lock would
    # show up as another file's answer.
    paths = [pdf_dir / n for n in sorted(FIXTURES)] + [broken(pdf_dir), missing(pdf_dir)]
    calls = [leafsift.detect, leafsift.analyze]
    want = {(c, p): outcome(c, p) for c in calls for p in paths}
    wrong = []
    start = threading.Barrier(6)

    def work(offset):
        start.wait()
        for i in range(60):
            call, path = calls[i % 2], paths[(i * (offset + 1) + offset) % len(paths)]
            got = outcome(call, path)
            if got != want[call, path]:
                wrong.append((call.__name__, path.name, got))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


@pytest.mark.parametrize("flags,kwargs", [(["--rule", "light"], {"rule": "light"}),
                                          (["--rule", "scan"], {})], ids=["light", "scan"])
def test_corpus_scans_match_the_tool(corpus, tool, flags, kwargs):
    files = sorted((corpus / "scans").glob("*.pdf"))
    assert files
    run = tool("detect", "--json", *flags, *files)
    lines = json_lines(run.stdout)
    assert [line["file"] for line in lines] == [str(f) for f in files]
    for f, line in zip(files, lines):
        if "error" in line:
            with pytest.raises(leafsift.LeafsiftError) as caught:
                leafsift.detect(f, **kwargs)
            assert str(caught.value) == line["error"]
        else:
            assert leafsift.detect(f, **kwargs) == line["blank"], f.name
