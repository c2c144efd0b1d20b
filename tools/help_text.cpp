// What `leafsift help` and `leafsift COMMAND --help` print.
#include "help_text.h"

namespace {

// Returned for an empty topic, that is plain `leafsift help`. The exit statuses listed at its end
// are the values of k_exit_ok, k_exit_failed, k_exit_usage and k_exit_password in file_runs.h, and
// the rule that 3 applies only when no file failed matches worse_status, which ranks a failure
// above a missing password. A change to either side needs the same change here. The usage lines of
// remove also appear word for word in k_remove, so those two stay in step only when edited
// together.
const char *k_overview =
    "leafsift finds the blank pages of PDF files and writes copies without them.\n"
    "\n"
    "usage: leafsift detect [RULE] [--pages RANGE] [--json] [-j N] [-q] FILE|FOLDER...\n"
    "       leafsift pages  [RULE] [--pages RANGE] [--json] [-j N] [-q] FILE|FOLDER...\n"
    "       leafsift remove [RULE] [--copy document|pages] IN OUT\n"
    "       leafsift remove [RULE] [--pages LIST] [-j N] [-q] --out-dir DIR FILE|FOLDER...\n"
    "       leafsift remove [RULE] [--pages LIST] [-j N] [-q] --in-place [--backup SUFFIX]\n"
    "                       FILE|FOLDER...\n"
    "       leafsift report [RULE] [--pages RANGE] [-j N] [-q] -o REPORT.html FILE|FOLDER...\n"
    "       leafsift render [--dpi N] FILE PAGE OUT\n"
    "       leafsift help [COMMAND] | --version\n"
    "Every command takes --password PW for encrypted files.\n"
    "\n"
    "detect  lists the blank pages of each file\n"
    "pages   shows what each page's verdict rests on\n"
    "remove  writes copies without the blank pages (or without the pages --pages names)\n"
    "report  writes one HTML page to review the verdicts and choose what to remove\n"
    "render  writes a page as the detector sees it\n"
    "\n"
    "RULE    --rule scan (the default) or --rule light; see 'leafsift help rules'.\n"
    "FOLDER  is searched, folders inside it too, for files named *.pdf (any case), in sorted\n"
    "        order. '-' as FILE reads standard input; '-' as OUT writes standard output.\n"
    "-j N    works on N files at once (default: one per core); output keeps input order.\n"
    "-q      no progress line (it is only ever shown on a terminal).\n"
    "\n"
    "Exit status: 0 every file answered, 1 some file failed, 2 a usage error,\n"
    "3 some file needs a password (--password PW) and none failed otherwise.\n";

// Returned for the topic "rules" and also for "rule". The ranges and defaults given for each
// parameter are plain text: help_text reads them from nowhere, so they stay right only when edited
// together with whatever code applies them. The line saying that -t N alone chooses the light
// rule, and the last line about mixing parameters of the two rules, describe the behaviour of the
// option parsing, not anything done in this file.
const char *k_rules =
    "Rules: how a page is judged blank\n"
    "\n"
    "A page that shows text, a page part of which could not be read, and a page with a\n"
    "visible annotation (a stamp, a signature field) are never blank under either rule.\n"
    "\n"
    "--rule scan (the default) is for scanned paper. It judges the ink that counts: marks\n"
    "clearly darker than the page's own paper, no smaller than a speck, away from the\n"
    "sheet's edge. It keeps near-blank pages (a page number, a signature, one handwritten\n"
    "line, a light stamp) and sets aside scanner edges, punch holes, dust and show-through.\n"
    "Its parameters:\n"
    "  --margin MM     outer margin for edges, bands and punch holes (0..50, default 20)\n"
    "  --speck MM2     smallest mark that counts (0..100, default 1.5)\n"
    "  --contrast N    levels darker than paper that make ink (1..255, default 40)\n"
    "  --max-ink MM2   ink area below which the page is blank (0..10000, default 0.5)\n"
    "  --faint MM2     faint marks count from this area (0..10000, default 20)\n"
    "  --paper-tone N  paper is at least this light (0..255, default 160)\n"
    "  --paper-tint N  and at most this far from grey (0..255, default 72); a page painted\n"
    "                  darker or more colourful all over is kept\n"
    "\n"
    "--rule light is the plain threshold rule, for born-digital files: faster, and it calls\n"
    "a page blank when nearly all its pixels are light, so it also drops pages that carry\n"
    "only a little ink.\n"
    "  -t N   1..100 (default 99): a page is blank when at least N percent of its pixels\n"
    "         are light, a pixel being light when its darkest channel is at least 255-N.\n"
    "         -t N alone chooses the light rule.\n"
    "\n"
    "A parameter of one rule given with the other rule is a usage error.\n";

const char *k_detect =
    "usage: leafsift detect [RULE] [--pages RANGE] [--json] [-j N] [-q] [--password PW]\n"
    "                       FILE|FOLDER...\n"
    "\n"
    "Lists the blank pages of each file (1-based), one line per file in input order: the\n"
    "file name, a tab and the list such as [2,5]. With --json one object per line,\n"
    "{\"file\":...,\"blank\":[...]} or {\"file\":...,\"error\":...}, in UTF-8: bytes of a name\n"
    "that are not UTF-8 are written as \\udcXX, as Python's surrogateescape reads them.\n"
    "A file that fails is told on standard error (in the JSON line with --json) and the run\n"
    "goes on.\n"
    "\n"
    "--pages RANGE  judge only these pages, such as 1-250, 251-, 3 or 1-5,9,12-20; the\n"
    "               others are not drawn and never listed.\n"
    "RULE, -j, -q: see 'leafsift help'.\n";

// The verdict reasons listed here (blank, text, unread, shading, annotation, ink, paper) are the
// words a user will look for in the output of the pages command. Renaming or adding a reason
// elsewhere leaves this list out of date. The "-" in the figure column stands for a page that was
// not drawn, for example one left out by --pages.
const char *k_pages =
    "usage: leafsift pages [RULE] [--pages RANGE] [--json] [-j N] [-q] [--password PW]\n"
    "                      FILE|FOLDER...\n"
    "\n"
    "One row per page: its number, whether the text test found text, the rule's figure (the\n"
    "scan rule's ink that counts in mm2, the light rule's share of light pixels in percent;\n"
    "- when the page was not drawn), the verdict and its reason: blank, text, unread,\n"
    "shading, annotation, ink, or paper (under the scan rule: the page's tone is too dark or\n"
    "too colourful to be paper). With several files each table follows a line naming its\n"
    "file. With --json one object per page, {\"file\":...,\"page\":1,...}. Use it to choose\n"
    "a rule's parameters.\n";

// The first three lines repeat the remove forms from k_overview; the rest explains each option in
// turn. The JSON shape shown with \" escapes prints with plain quotes, so users see
// {"before":N,"after":M,"removed":[...]}.
const char *k_remove =
    "usage: leafsift remove [RULE] [--copy document|pages] IN OUT\n"
    "       leafsift remove [RULE] [--pages LIST] [-j N] [-q] --out-dir DIR FILE|FOLDER...\n"
    "       leafsift remove [RULE] [--pages LIST] [-j N] [-q] --in-place [--backup SUFFIX]\n"
    "                       FILE|FOLDER...\n"
    "\n"
    "Writes a copy of each file without its blank pages and prints\n"
    "{\"before\":N,\"after\":M,\"removed\":[...]} (with several files, also \"file\" and\n"
    "\"output\"). A copy replaces its output only once it is complete.\n"
    "\n"
    "IN OUT          one file; '-' reads standard input or writes standard output (the\n"
    "                counts then go to standard error). OUT may not be IN, however named.\n"
    "--out-dir DIR   each copy under DIR by the same relative name: a folder's files by\n"
    "                their path under it, a named file by its own name.\n"
    "--in-place      replaces each file by its copy (a file with nothing to remove is left\n"
    "                as it is); --backup SUFFIX keeps the original as NAME+SUFFIX.\n"
    "--pages LIST    removes exactly these pages, such as 2,5-7 (N- runs to the last page),\n"
    "                whatever the verdicts; no rule option then applies.\n"
    "--copy document (the default) keeps the document itself less those pages: its\n"
    "                annotations, outline, links, labels, form, tags and metadata, data as\n"
    "                they are; --copy pages redraws every kept page in a new file that\n"
    "                keeps only how the pages look.\n"
    "An OUT that is a symbolic link is written through to the file it names.\n"
    "A file whose permissions forbid taking pages out is refused unless --password gives\n"
    "its owner's password; a copy of an encrypted file is encrypted the same way.\n";

// Being self-contained means the HTML page needs no other files beside it; the text also warns
// that -o may not name an input or a .pdf file.
const char *k_report =
    "usage: leafsift report [RULE] [--pages RANGE] [-j N] [-q] [--password PW]\n"
    "                       -o REPORT.html FILE|FOLDER...\n"
    "\n"
    "Writes one self-contained HTML page for review before anything is deleted: totals,\n"
    "a contents list, every page as the detector sees it with its verdict and reason, a\n"
    "view of the blank pages only, and per file the 'leafsift remove --pages ...' command\n"
    "that removes the pages ticked (ticked from the verdicts; change them in the browser).\n"
    "-o may not name one of the inputs or a .pdf file.\n";

// 48 dpi and the 1..2400 range are text here only.
const char *k_render =
    "usage: leafsift render [--dpi N] [--password PW] FILE PAGE OUT\n"
    "\n"
    "Writes page PAGE (1-based) as the detector sees it (48 dpi unless --dpi, 1..2400) as\n"
    "PNG, or as binary PPM when OUT ends in .ppm; '-' as OUT writes standard output.\n";

}  // namespace

// Every result is a string literal, so the pointer stays valid for the whole program and the
// caller must not free it.
const char *help_text(const std::string &topic) {
  if (topic.empty()) return k_overview;
  // Matching is exact and case-sensitive: "Detect" or " detect" gives nullptr.
  if (topic == "rules" || topic == "rule") return k_rules;
  if (topic == "detect") return k_detect;
  if (topic == "pages") return k_pages;
  if (topic == "remove") return k_remove;
  if (topic == "report") return k_report;
  if (topic == "render") return k_render;
  // Any other topic, "help" and "--version" among them, gives nullptr, which the caller has to
  // check before printing.
  return nullptr;
}
