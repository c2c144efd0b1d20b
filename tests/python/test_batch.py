"""examples/dask_batch.py: the same lines, in input order, whether it runs in one process or
on a local cluster, and the same verdicts as the tool, written as the tool writes them."""
import importlib.util
import json
import os
import subprocess
import sys

import pytest

from conftest import FIXTURES, REPO, json_lines, make_pdf, TEXT, WHITE

SCRIPT = REPO / "examples" / "dask_batch.py"


@pytest.fixture(scope="module")
def batch_dir(tmp_path_factory):
    top = tmp_path_factory.mktemp("batch")
    (top / "sub" / "deeper").mkdir(parents=True)
    for i, (name, (pages, *_)) in enumerate(sorted(FIXTURES.items())):
        folder = [top, top / "sub", top / "sub" / "deeper"][i % 3]
        (folder / name).write_bytes(make_pdf(pages))
    (top / "sub" / "broken.pdf").write_bytes(b"%PDF-1.4\nthis file ends here")
    (top / "notes.txt").write_bytes(b"not picked up: not a .pdf")
    with open(os.fsencode(top / "sub") + b"/r\xe9sum\xe9.pdf", "wb") as f:
        f.write(make_pdf([TEXT, WHITE, TEXT]))
    return top


def run_batch(*args, env=None, status=(0, 1)):
    run = subprocess.run([sys.executable, str(SCRIPT), *map(os.fsencode, args)],
                         capture_output=True, timeout=300, check=False, env=env)
    assert run.returncode in status, run.stderr.decode(errors="replace")
    return run


def pdfs_in(folder):
    found = []
    for root, _, names in os.walk(os.fsencode(folder)):
        found += [os.path.join(root, n) for n in names if n.endswith(b".pdf")]
    return sorted(found)


def test_workers_give_the_tools_lines_in_order(batch_dir, tool):
    files = pdfs_in(batch_dir)
    sequential = run_batch("--workers", "0", batch_dir)
    cluster = run_batch("--workers", "2", batch_dir)
    assert sequential.returncode == cluster.returncode == 1  # the broken file
    assert cluster.stdout == sequential.stdout
    lines = json_lines(sequential.stdout)
    assert [line["file"] for line in lines] == [os.fsdecode(f) for f in files]

    # The tool is told the rule: its own default changed with the example's.
    want = tool("detect", "--json", "--rule", "scan", *files)
    assert lines == json_lines(want.stdout)
    assert sum("error" in line for line in lines) == 1


@pytest.mark.parametrize("flags", [
    ["-t", "40"],
    ["--rule", "light"],
    ["--rule", "scan", "--max-ink", "500", "--margin", "0"],
    ["--paper-tone", "250", "--paper-tint", "5"],
], ids=["threshold", "light", "scan", "paper"])
def test_options_reach_the_workers(batch_dir, tool, flags):
    files = [f for f in pdfs_in(batch_dir) if b"broken" not in f]
    ours = run_batch("--workers", "0", *flags, *map(os.fsdecode, files))
    assert ours.returncode == 0
    # The tool is told the example's default rule: its own default changed with the example's.
    chosen = any(f in ("--rule", "-t") for f in flags)
    theirs = tool("detect", "--json", *([] if chosen else ["--rule", "scan"]), *flags, *files)
    assert json_lines(ours.stdout) == json_lines(theirs.stdout)


@pytest.mark.parametrize("workers,size", [("0", "1"), ("2", "2")], ids=["sequential", "cluster"])
def test_split_pages_give_the_whole_files_lines(batch_dir, workers, size):
    # The fixtures run to five pages: ranges of one or two pages split every file but the
    # one-page ones, and the broken file still gives its one error line.
    whole = run_batch("--workers", "0", batch_dir)
    split = run_batch("--workers", workers, "--split-pages", size, batch_dir)
    assert split.returncode == whole.returncode == 1
    assert split.stdout == whole.stdout


@pytest.mark.parametrize("flags,words", [
    (["--rule", "scan", "-t", "40"], "--threshold"),
    (["--rule", "light", "--margin", "3"], "--margin"),
    (["-t", "40", "--faint", "2"], "--faint"),
], ids=["threshold-with-scan", "margin-with-light", "faint-with-threshold"])
def test_setting_of_the_other_rule_is_a_usage_error(batch_dir, flags, words):
    run = run_batch(*flags, batch_dir, status=(2,))
    assert run.stdout == b""
    assert words in run.stderr.decode()


# Names whose bytes JSON must carry: UTF-8 (written raw), control characters and a backslash
# before a letter (escaped), bytes that are not UTF-8 (\udcXX); a broken file whose error
# message quotes such a name.
AWKWARD_NAMES = ["caf\u00e9 \u65e5\u672c.pdf".encode(), b"two\nlines\r\t.pdf",
                 b"back\\b\x08\x0c\x7f.pdf", b"latin-\xe9-\xff.pdf"]


def load_example():
    spec = importlib.util.spec_from_file_location("dask_batch", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# a file name's bytes -> the JSON string the tool writes for it
NAME_ESCAPES = [
    (b"plain.pdf", b'"plain.pdf"'),
    ("caf\u00e9-\u65e5.pdf".encode(), '"caf\u00e9-\u65e5.pdf"'.encode()),
    (b"\xff\xe9\x80.pdf", b'"\\udcff\\udce9\\udc80.pdf"'),
    (b'q"\\b\\f.pdf', b'"q\\"\\\\b\\\\f.pdf"'),
    (b"\n\r\t\x08\x0c\x01\x1f\x7f.pdf", b'"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f.pdf"'),
]


@pytest.mark.parametrize("name,written", NAME_ESCAPES,
                         ids=["ascii", "utf8", "not-utf8", "backslashes", "controls"])
def test_json_line_escapes_as_the_tool(name, written):
    line = load_example().json_line({"file": os.fsdecode(name), "blank": [2]})
    assert line == b'{"file":' + written + b',"blank":[2]}\n'
    assert os.fsencode(json.loads(line)["file"]) == name


def test_lines_are_utf8_and_give_back_the_names(tmp_path, tool):
    folder = os.fsencode(tmp_path)
    files = [folder + b"/" + name for name in AWKWARD_NAMES]
    for path in files:
        with open(path, "wb") as f:
            f.write(make_pdf([TEXT, WHITE]))
    broken = folder + b"/broken-\xfe.pdf"
    with open(broken, "wb") as f:
        f.write(b"%PDF-1.4\nthis file ends here")
    files.append(broken)

    ours = run_batch("--workers", "0", *files)
    assert ours.returncode == 1
    # Bytes go straight out, so a locale that cannot encode the names changes nothing.
    ascii_locale = dict(os.environ, PYTHONIOENCODING="ascii", LC_ALL="C")
    assert run_batch("--workers", "0", *files, env=ascii_locale).stdout == ours.stdout
    lines = ours.stdout.decode("utf-8").split("\n")
    assert lines.pop() == ""
    assert len(lines) == len(files)
    for path, line in zip(files, lines):
        record = json.loads(line)
        assert os.fsencode(record["file"]) == path
    assert os.fsdecode(broken) in json.loads(lines[-1])["error"]

    theirs = tool("detect", "--json", "--rule", "scan", *files)
    assert theirs.returncode == 1
    assert json_lines(theirs.stdout) == [json.loads(line) for line in lines]
    try:
        theirs.stdout.decode("utf-8")
    except UnicodeDecodeError:
        pytest.skip("the tool still writes names as raw bytes; the lines agree in meaning only")
    assert theirs.stdout.split(b"\n") == ours.stdout.split(b"\n")
