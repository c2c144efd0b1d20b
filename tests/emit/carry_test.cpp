// Carrying objects over: which objects the output holds and under which numbers, how
// references are rewritten (and what is not a reference), and that the copies read back as
// the same resources.
#include "emit/carry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

#include "emit/emit_support.h"

using namespace emit_test;
namespace fs = std::filesystem;

namespace {

// A one-page document whose page has the given /Resources value; more objects from 5 on,
// each a plain object or, when its body starts with "stream:", a stream of the dictionary
// entries before the second ":" and the data after it.
std::string with_resources(const std::string &resources,
                           const std::vector<std::pair<int, std::string>> &objects,
                           const std::string &catalog_extra = "") {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + ">>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
               " /Contents 4 0 R >>");
  // Object 4 is the page's content stream, with no extra dictionary entries and data that only
  // saves and restores the graphics state.
  b.stream(4, "", "q Q");
  // Caller objects are added after the fixed objects 1 to 4, so callers number theirs from 5 on
  // and the page's /Resources text may name them.
  for (const auto &[num, body] : objects) {
    // rfind from position 0 is a prefix test: true only when the body begins with "stream:".
    if (body.rfind("stream:", 0) == 0) {
      // The search starts at 7, the length of "stream:", so a colon inside the prefix is skipped.
      // For "stream:/Type /XObject:abc" the dictionary entries are "/Type /XObject" and the data
      // is "abc".
      size_t colon = body.find(':', 7);
      b.stream(num, body.substr(7, colon - 7), body.substr(colon + 1));
    } else {
      b.obj(num, body);
    }
  }
  // The trailer names object 1 as the root, so the catalog is what the loader starts from.
  b.xref_trailer("/Root 1 0 R");
  return b.str();
}

// The resource dictionary the first form carries, as written.
std::string form_resources(const std::string &pdf) {
  // Output object 3 is taken as the form that stands for the page.
  std::string form = object_text(pdf, 3);
  size_t at = form.find("/Resources");
  // The form's dictionary ends just before its stream data, so the last " >>\nstream\n" marks
  // where the /Resources value stops.
  size_t end = form.rfind(" >>\nstream\n");
  // The 10 skipped bytes are the length of "/Resources". A form without that key gives the empty
  // string.
  return at == std::string::npos ? "" : form.substr(at + 10, end - at - 10);
}

// The copy at output number m, without its head and endobj.
std::string copy_body(const std::string &pdf, int m) {
  std::string t = object_text(pdf, m);
  std::string head = std::to_string(m) + " 0 obj\n";
  if (t.rfind(head, 0) != 0) return "<none>";
  // Dropping the 6 bytes of "endobj" keeps the newline before it, which is why the expected bodies
  // below end in "\n".
  return t.substr(head.size(), t.size() - head.size() - 6);
}

int object_count(const std::string &pdf) {
  // The last /Size is the trailer's, one more than the highest object number. So 8 means objects 1
  // to 7, and -1 means no trailer was found.
  size_t at = pdf.rfind("/Size ");
  return at == std::string::npos ? -1 : std::atoi(pdf.c_str() + at + 6);
}

TEST(CarryRewrite, ReferencesAndWhatIsNotOne) {
  // The document holds objects 5 and 6. Numbering starts at 100, so in each case 5 becomes 100 and
  // 6 becomes 101 in the order they are met. Pages, the page tree and the catalog (3, 2, 1) are
  // never carried and turn into null, as do absent, too large and zero numbers. A reference split
  // by any white space or a comment is written as "n 0 R", and any generation becomes 0.
  pdf_doc doc;
  ASSERT_TRUE(load(with_resources("<< >>", {{5, "<< /A 1 >>"}, {6, "[1 2]"}}), doc));
  struct {
    const char *in, *out;
  } cases[] = {
      {"<< /XObject << /Im0 5 0 R >> >>", "<< /XObject << /Im0 100 0 R >> >>"},
      {"[5 0 R 6 0 R 5 0 R]", "[100 0 R 101 0 R 100 0 R]"},
      {"<</A 5 0 R/B 6 0 R>>", "<</A 100 0 R/B 101 0 R>>"},
      {"5 0\nR", "100 0 R"},
      {"5\r\n0\tR", "100 0 R"},
      {"5 12 R", "100 0 R"},
      {"5 0 % a comment\n R", "100 0 R"},
      {"[1 0 0 1 5 0 R]", "[1 0 0 1 100 0 R]"},
      {"<</P 3 0 R /Up 2 0 R /Root 1 0 R>>", "<</P null /Up null /Root null>>"},
      {"<</Gone 99 0 R /Far 123456789012 0 R /Zero 0 0 R>>", "<</Gone null /Far null /Zero null>>"},
      // Not references.
      {"(5 0 R)", "(5 0 R)"},
      {"(a \\) 5 0 R (6 0 R))", "(a \\) 5 0 R (6 0 R))"},
      {"<35 30 20 52>", "<35 30 20 52>"},
      {"% 5 0 R\n", "% 5 0 R\nnull"},
      {"[/F5 0 R]", "[/F5 0 null]"},
      {"[/5 0 R]", "[/5 0 null]"},
      {"[5 0 RG]", "[5 0 null]"},
      {"[-5 0 R 5.0 0 R 5 0.0 R]", "[-5 0 null 5.0 0 null 5 0.0 null]"},
      {"[5 0 obj]", "[5 0 null]"},
      {"[(unclosed 5 0 R]", "[() ]"},
      {"[<unclosed 5 0 R]", "[<> ]"},
      {"[5 0]", "[5 0]"},
  };
  // A fresh plan per case keeps the numbering independent: every case expects 5 to map to 100,
  // which would not hold if copies from earlier cases were still planned.
  for (const auto &c : cases) {
    carry_plan plan;
    carry_init(plan, doc, 100);
    buf out;
    // No data length is passed here, so none of these bodies is treated as a stream dictionary.
    carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(c.in),
                  static_cast<int32_t>(std::strlen(c.in)), out);
    // The case's input is printed on failure so the failing row can be found.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.len), c.out) << c.in;
  }
}

// The reader of the copy finds objects by their heads wherever they stand, so no carried text
// may hold "n g obj", endobj or trailer, however the input hid them; what the text says stays.
TEST(CarryRewrite, StructureWordsNeverReachTheCopy) {
  // Case by case: inside literal strings the first letter of obj, endobj or trailer becomes its
  // octal escape, so the string's bytes stay the same. A comment is cut where it would carry a
  // structure word. In hex strings the letters that are not hex digits are dropped. In names the
  // first letter becomes a #xx escape. A fake object head inside a dictionary is blanked with
  // spaces. Bare structure words in arrays become null.
  pdf_doc doc;
  ASSERT_TRUE(load(with_resources("<< >>", {{5, "<< /A 1 >>"}}), doc));
  struct {
    const char *in, *out;
  } cases[] = {
      {"(see 1 0 obj)", "(see 1 0 \\157bj)"},
      {"(a \\obj b)", "(a \\157bj b)"},
      {"(a \\\\obj b)", "(a \\\\\\157bj b)"},
      {"(end endobj trailer)", "(end end\\157bj \\164railer)"},
      {"<< /A 1 % 1 0 obj here\n/B 2 >>", "<< /A 1 \n/B 2 >>"},
      {"% trailer << /Encrypt 1 >>", "null"},
      {"<4142 1 0 obj>", "<4142 1 0 b>"},
      {"[/endobj /Xtrailer]", "[/#65ndobj /X#74railer]"},
      {"<< /Enc\n1 0 obj\n<< /Type /Catalog /Pages 5 0 R >>\nendobj",
       "<< /Enc\n1    \n  /Type /Catalog /Pages 100 0 R >>"},
      {"[1 2 stream x]", "[1 2 null null]"},
      {"[trailer << >>]", "[null << >>]"},
      // Look-alikes that the reader does not take for structure words pass unchanged.
      {"[/objective (no head here) /x.obj]", "[/objective (no head here) /x.obj]"},
      {"[(streams) /stream % stream\n]", "[(streams) /stream % stream\n]"},
  };
  // As above, every case starts from a new plan numbered from 100.
  for (const auto &c : cases) {
    carry_plan plan;
    carry_init(plan, doc, 100);
    buf out;
    carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(c.in),
                  static_cast<int32_t>(std::strlen(c.in)), out);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.len), c.out) << c.in;
  }
}

TEST(CarryRewrite, StreamDictionariesStateTheirDataLength) {
  // Object 5 holds the number 42, which the case with "/Length 5 0 R" replaces. The data length
  // passed is also 42, so every expected /Length is 42.
  pdf_doc doc;
  ASSERT_TRUE(load(with_resources("<< >>", {{5, "42"}}), doc));
  struct {
    const char *in, *out;
  } cases[] = {
      {"<< /Length 42 /Filter /FlateDecode >>\n", "<< /Length 42 /Filter /FlateDecode >>\n"},
      {"<< /Length  5 0 R /Filter /FlateDecode >>", "<< /Length  42 /Filter /FlateDecode >>"},
      {"<< /Length 7 >>", "<< /Length 42 >>"},
      {"<< /Length1 7 /Filter /X >>", "<< /Length1 7 /Filter /X /Length 42 >>"},
      {"<</Filter/X>>", "<</Filter/X /Length 42 >>"},
      {"<< /DecodeParms << /Length 3 >> /Length 42 >>",
       "<< /DecodeParms << /Length 3 >> /Length 42 >>"},
      // The key is read decoded, as every lookup reads it.
      {"<< /Len#67th 7 >>", "<< /Len#67th 42 >>"},
  };
  for (const auto &c : cases) {
    carry_plan plan;
    carry_init(plan, doc, 100);
    buf out;
    // The sixth argument is the stream data's length. With it, the dictionary's own /Length is
    // replaced, or " /Length 42 " is added before the closing ">>" when the key is absent.
    // /Length1 is another key, and a /Length nested in /DecodeParms is not the stream's.
    carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(c.in),
                  static_cast<int32_t>(std::strlen(c.in)), out, 42);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.len), c.out) << c.in;
    // Object 5, named only as the length, must not be planned as a copy, because its value is
    // written inline.
    EXPECT_TRUE(plan.copies.empty()) << "the replaced length object is not carried: " << c.in;
  }
}

// Damaged objects are carried as values every reader takes alike: brackets balanced, strings
// closed, stray words and whatever follows the first value left out. A stream dictionary's
// /Length says the data's length whatever stood there.
TEST(CarryRewrite, DamagedValuesAreWrittenWellFormed) {
  // The length -1 marks plain objects; 42 is used for the stream dictionaries. The expected
  // outputs show this: only the first value is kept; open arrays and dictionaries are closed in
  // the right order; stray closers and braces become spaces; unclosed strings are emptied; a
  // number keeps its longest valid prefix ("1.2.3" gives "1.2", "3e5" gives "3"); words that are
  // not numbers become null; a repeated key is blanked.
  pdf_doc doc;
  ASSERT_TRUE(load(with_resources("<< >>", {{5, "<< /A 1 >>"}}), doc));
  struct {
    const char *in;
    int64_t length;
    const char *out;
  } cases[] = {
      {"<< /A 1 >> << /B 2 >>", -1, "<< /A 1 >>"},
      {"<< /A 1 >> 5 0 R", -1, "<< /A 1 >>"},
      {"<< /A [1 2\n", -1, "<< /A [1 2\n] >>"},
      {"<< /A [1 2 >> /B 3", -1, "<< /A [1 2 ]>>"},
      {"[<< /A 1 ] 2", -1, "[<< /A 1 >>]"},
      {"<< /A 1 >> >> ]", -1, "<< /A 1 >>"},
      {"[1 ] ] 2", -1, "[1 ]"},
      {"<< /A 1 ) } { /B 2 >>", -1, "<< /A 1       /B 2 >>"},
      {"<< /A (never closed 5 0 R >>", -1, "<< /A () >>"},
      {"<< /A <4142 >>", -1, "<< /A <4142 > >>"},
      {"<< /A <4142 5 0 R", -1, "<< /A <> >>"},
      {"<< /A <4V1 x2> >>", -1, "<< /A <4V1 x2> >>"},
      {"<< /Filter FlateDecode /N 3 >>", -1, "<< /Filter null /N 3 >>"},
      {"<< /A true /B false /C null /D -.5 /E +3 /F 4. >>", -1,
       "<< /A true /B false /C null /D -.5 /E +3 /F 4. >>"},
      {"<< /A 1.2.3 /B -- /C 3e5 /D \xd5\xff /E 5\xa3" "3.0 /F -.5x >>", -1,
       "<< /A 1.2 /B null /C 3 /D null /E 5 /F -.5 >>"},
      {"% only a comment", -1, "% only a comment\nnull"},
      // A key given twice, however it is spelt, keeps its first entry.
      {"<< /A 1 /#41 2 /B 3 >>", -1, "<< /A 1   /B 3 >>"},
      {"<< /A 1 /A 5 0 R >>", -1, "<< /A 1   >>"},
      // Stream dictionaries.
      {"<< /Length -1 /Filter /FlateDecode >>", 42, "<< /Length 42 /Filter /FlateDecode >>"},
      {"<< /Length 1.5e3 >>", 42, "<< /Length 42 >>"},
      {"<< /Length /Filter /FlateDecode >>", 42, "<< /Length 42 /Filter /FlateDecode >>"},
      {"<< /Length [1 5 0 R] /N 1 >>", 42, "<< /Length 42 /N 1 >>"},
      {"<< /Length (7) >>", 42, "<< /Length 42 >>"},
      {"<< /Length>>", 42, "<< /Length 42>>"},
      {"<< /Filter /FlateDecode", 42, "<< /Filter /FlateDecode /Length 42 >>"},
      {"<< /Length 42 >> junk", 42, "<< /Length 42 >>"},
  };
  for (const auto &c : cases) {
    carry_plan plan;
    carry_init(plan, doc, 100);
    buf out;
    // Every case is run with its own data length, so the same loop covers plain and stream bodies.
    carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(c.in),
                  static_cast<int32_t>(std::strlen(c.in)), out, c.length);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.len), c.out) << c.in;
    // A reference that stood in text that is dropped (after the first value, in a dropped
    // duplicate or in a replaced /Length) must not leave a planned copy behind.
    EXPECT_TRUE(plan.copies.empty()) << "nothing left out is carried: " << c.in;
  }

  // Nesting past what any real file holds is flattened, and never closed twice.
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']') + " 2";
  carry_plan plan;
  carry_init(plan, doc, 100);
  buf out;
  carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(deep.data()),
                static_cast<int32_t>(deep.size()), out);
  const std::string got(reinterpret_cast<const char *>(out.data), out.len);
  // Exactly 1024 of each bracket in the output: nesting is capped at that depth, and equal counts
  // show that no level is closed twice.
  EXPECT_EQ(std::count(got.begin(), got.end(), '['), 1024);
  EXPECT_EQ(std::count(got.begin(), got.end(), ']'), 1024);
  EXPECT_EQ(got.find('2'), std::string::npos);
}

// A strict reader of one PDF value, as a careful parser reads object bodies: true when the
// text from p holds exactly one value (then white space and comments) with every dictionary
// key a name, given once, with a value.
class strict_value {
 public:
  // Only a reference to the text is kept, so the string must outlive the reader; each use below
  // reads a local string within one expression.
  explicit strict_value(const std::string &t) : t_(t) {}
  // Succeeds only when one value parses and nothing but white space and comments follows it.
  bool whole() {
    if (!value()) return false;
    gap();
    return p_ == t_.size();
  }

 private:
  static bool delim(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }
  // NUL counts as white space, as in PDF, so random bytes of 0 from the mutation test do not count
  // as junk.
  static bool space(char c) { return std::strchr(" \t\r\n\f", c) != nullptr || c == 0; }
  // A comment runs to the next CR or LF, which stays for the following space check.
  void gap() {
    while (p_ < t_.size()) {
      if (space(t_[p_])) {
        ++p_;
      } else if (t_[p_] == '%') {
        while (p_ < t_.size() && t_[p_] != '\n' && t_[p_] != '\r') ++p_;
      } else {
        break;
      }
    }
  }
  // Reads a run of regular characters, which may be empty when a delimiter or white space comes
  // next.
  std::string word() {
    size_t s = p_;
    while (p_ < t_.size() && !space(t_[p_]) && !delim(t_[p_])) ++p_;
    return t_.substr(s, p_ - s);
  }
  // An optional sign, then digits with at most one point, and at least one digit: "-.5" and "4."
  // pass, while "." and "-" fail, as do "1.2.3" and "3e5".
  static bool number(const std::string &w) {
    size_t q = w.size() && (w[0] == '+' || w[0] == '-') ? 1 : 0;
    bool digit = false, point = false;
    for (; q < w.size(); ++q) {
      if (std::isdigit(static_cast<unsigned char>(w[q]))) {
        digit = true;
      } else if (w[q] == '.' && !point) {
        point = true;
      } else {
        return false;
      }
    }
    return digit;
  }
  // The depth limit of 2000 lies above the writer's cap of 1024, so a well-capped copy is never
  // refused for depth.
  bool value(int depth = 0) {
    gap();
    if (p_ >= t_.size() || depth > 2000) return false;
    const char c = t_[p_];
    if (c == '/') {
      // A name is the slash and any run of regular characters, including none.
      ++p_;
      word();
      return true;
    }
    if (c == '(') {
      // The opening parenthesis is counted on the first pass of the loop, so nest reaches 0 again
      // only at the matching close. A backslash skips the next byte, so escaped parentheses do not
      // count.
      int nest = 0;
      for (; p_ < t_.size(); ++p_) {
        if (t_[p_] == '\\') {
          ++p_;
        } else if (t_[p_] == '(') {
          ++nest;
        } else if (t_[p_] == ')' && --nest == 0) {
          ++p_;
          return true;
        }
      }
      return false;
    }
    if (c == '<' && t_.compare(p_, 2, "<<") == 0) {
      p_ += 2;
      // Keys are compared by their raw spelling, so "/A" and "/#41" differ here, while the writer
      // treats them as one key.
      std::set<std::string> keys;
      for (;;) {
        gap();
        // The check for ">>" comes before the key, so an empty dictionary and a dictionary whose
        // last value is complete both close here.
        if (t_.compare(p_, 2, ">>") == 0) {
          p_ += 2;
          return true;
        }
        if (p_ >= t_.size() || t_[p_] != '/') return false;
        ++p_;
        // A repeated key, or a key without a value, rejects the whole text.
        if (!keys.insert(word()).second || !value(depth + 1)) return false;
      }
    }
    if (c == '<') {
      // Any bytes up to the first '>' are accepted, since this check is about structure, not hex
      // digits.
      size_t e = t_.find('>', p_);
      if (e == std::string::npos) return false;
      p_ = e + 1;
      return true;
    }
    if (c == '[') {
      ++p_;
      for (;;) {
        gap();
        if (p_ < t_.size() && t_[p_] == ']') {
          ++p_;
          return true;
        }
        if (!value(depth + 1)) return false;
      }
    }
    // A stray ')', '>', ']', '{' or '}' cannot start a value.
    if (delim(c)) return false;
    const std::string w = word();
    if (w == "true" || w == "false" || w == "null") return true;
    if (!number(w)) return false;
    // "n g R" is one value.
    const size_t back = p_;
    gap();
    const std::string g = word();
    gap();
    // The R must stand alone: "RG" or "Rx" right after two numbers leaves the first number as a
    // plain value.
    if (number(g) && p_ < t_.size() && t_[p_] == 'R' &&
        (p_ + 1 == t_.size() || space(t_[p_ + 1]) || delim(t_[p_ + 1]))) {
      ++p_;
      return true;
    }
    p_ = back;
    return true;
  }
  const std::string &t_;
  size_t p_ = 0;
};

// Whatever damage an object body holds, its copy is one well-formed value: a strict reader
// takes every copy of thousands of mangled bodies whole.
TEST(CarryRewrite, EveryCopyIsOneWellFormedValue) {
  pdf_doc doc;
  // Objects 5 and 6 exist, so references to them are rewritten and other references become null.
  ASSERT_TRUE(load(with_resources("<< >>", {{5, "<< /A 1 >>"}, {6, "[1]"}}), doc));
  const std::vector<std::string> bodies = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [500 600] /FirstChar 32 >>",
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 1 "
      "<00ff00ffffff>] /Decode [0 1] /SMask 5 0 R /Length 6 0 R /Name (a (b) \\) c) >>",
      "[5 0 R 6 0 R << /A [1 2 [3 4]] /B << /C (x) /D <41> >> >> /N -1.5 true false null]",
      "<< /OCGs [5 0 R] /D << /Order [5 0 R [6 0 R]] /OFF [] >> % a comment\n>>",
  };
  // Each piece fits in 8 chars with its terminator. The pieces are the tokens that most often
  // break structure: brackets, string and comment openers, reference tails, structure words, a
  // backslash, a high byte and the /Length key.
  const char pieces[][8] = {"<<", ">>", "[", "]", "(", ")", "<", ">", "/", "%", "{", "}",
                            "5 0 R", "0 R", "R", "obj", "endobj", "stream", "\\", "\xd5",
                            "\n", " ", "1.2.3", "-", "/Length", "/Type"};
  // A fixed seed makes the 4000 bodies the same on every run, so a failure can be reproduced.
  std::mt19937 rng(12);
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string in = bodies[rng() % bodies.size()];
    // 1 to 6 edits per body. An edit may insert a piece, erase up to 12 bytes (erase stops at the
    // end), cut the body at the position or overwrite one byte with any value, NUL included.
    for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) {
      const size_t at = rng() % (in.size() + 1);
      switch (rng() % 4) {
        case 0:
          in.insert(at, pieces[rng() % std::size(pieces)]);
          break;
        case 1:
          in.erase(at, 1 + rng() % 12);
          break;
        case 2:
          in.resize(at);
          break;
        default:
          if (at < in.size()) in[at] = static_cast<char>(rng());
          break;
      }
    }
    // Every mangled body is written once as a plain object and once as a stream dictionary with
    // data length 42.
    for (const int64_t length : {int64_t(-1), int64_t(42)}) {
      carry_plan plan;
      carry_init(plan, doc, 100);
      buf out;
      carry_rewrite(plan, doc, reinterpret_cast<const uint8_t *>(in.data()),
                    static_cast<int32_t>(in.size()), out, length);
      const std::string got(reinterpret_cast<const char *>(out.data), out.len);
      ++checked;
      EXPECT_TRUE(strict_value(got).whole()) << "from: " << in << "\nwritten: " << got;
      // When the copy is a dictionary and a length was given, it must state /Length 42 exactly.
      // The lookahead rejects "420" or "42.5".
      if (length >= 0 && got.rfind("<<", 0) == 0) {
        EXPECT_TRUE(std::regex_search(got, std::regex("/Length\\s+42(?![0-9.])"))) << got;
      }
    }
  }
  // 4000 rounds times two lengths.
  EXPECT_EQ(checked, 8000);
}

// A copy of a damaged object reads cleanly in an independent reader, and holds the same
// values where the input said anything at all.
TEST(CarryObjects, DamagedObjectsAreCopiedAsCleanObjects) {
  // Objects 5 to 8 are written raw so the damage reaches the loader unchanged. Object 8 is named
  // by nothing, and 5, 6 and 7 become copies 7, 8 and 9 in the order the page's resources name
  // them.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
           "<< /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> /Pattern << /P 7 0 R >> >> "
           "/Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.raw("5 0 obj\n<< /Type /Font\n<< /Type /Font /Subtype /Type1\n/BaseFont /Times-Roman\n"
        ">>\nendobj\n");
  b.raw("6 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length    -1>>\nstream\nA\nendstream\nendobj\n");
  b.raw("7 0 obj\n<< /PatternType 2 /Shading << /ShadingType 2 /Domain [0 1] ]\n"
        "F\xd5" "ateDecode (junk\nendobj\n");
  b.raw("8 0 obj\n%only a comment\nendobj\n");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // The second "<<" and the repeated /Type are blanked, and the dictionary's first close ends the
  // value.
  EXPECT_EQ(copy_body(e.bytes, 7),
            "<< /Type /Font\n    /Subtype /Type1\n/BaseFont /Times-Roman\n>>\n");
  // The length -1 is replaced by 1, the size of the data "A", and the spacing before it is kept.
  EXPECT_NE(copy_body(e.bytes, 8).find("/BitsPerComponent 8 /Length    1>>\nstream\nA\n"),
            std::string::npos)
      << copy_body(e.bytes, 8);
  // The stray "]", the unknown word and the unclosed string are blanked, and both open
  // dictionaries are closed.
  EXPECT_EQ(copy_body(e.bytes, 9),
            "<< /PatternType 2 /Shading << /ShadingType 2 /Domain [0 1]  \n   >> >>\n");
  expect_table_consistent(e.bytes);
  // The qpdf check runs only where qpdf is installed; qpdf_problems is expected to return the
  // empty string when qpdf reports nothing.
  if (have("qpdf")) {
    EXPECT_EQ(qpdf_problems(e.path), "");
  }
}

TEST(CarryObjects, NamedObjectsAreCopiedUnderNewNumbers) {
  // The stream from with_resources has no /Length of its own, so the copy must add one.
  emitted e = emit(with_resources("<< /XObject << /Im0 5 0 R >> >>",
                                  {{5, "stream:/Type /XObject /Subtype /Image:abc"}}));
  ASSERT_EQ(e.rc, 1) << e.error;
  // In a one-page output the first carried copy is number 7, so /Size 8 below means exactly one
  // object was added.
  EXPECT_EQ(form_resources(e.bytes), "<< /XObject << /Im0 7 0 R >> >>");
  EXPECT_EQ(copy_body(e.bytes, 7),
            "<< /Type /XObject /Subtype /Image /Length 3 >>\nstream\nabc\nendstream\n");
  EXPECT_EQ(object_count(e.bytes), 8);
  expect_table_consistent(e.bytes);
}

TEST(CarryObjects, ResourcesByReferenceAreWrittenInPlace) {
  // The page's /Resources is a reference to object 9, whose dictionary holds the font reference.
  emitted e = emit(with_resources("9 0 R", {{9, "<< /Font << /F1 5 0 R >> >>"},
                                            {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}));
  ASSERT_EQ(e.rc, 1) << e.error;
  // The dictionary of object 9 is written directly into the form, and only the font behind it is
  // copied.
  EXPECT_EQ(form_resources(e.bytes), "<< /Font << /F1 7 0 R >> >>");
  EXPECT_EQ(object_count(e.bytes), 8) << "object 9 itself is not copied";
}

// Two pages name font 12, and the second also names font 13.
TEST(CarryObjects, SharedObjectsAreCopiedOnce) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 12 0 R >> >> /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /G 12 0 R /H 13 0 R >> >> "
           "/Contents 4 0 R >>");
  b.obj(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // Font 12 is copied once as 11 and both pages point to it. Output object 7 is the second page's
  // form, so copies start at 11 here, and /Size 13 means the two fonts are the only copies.
  EXPECT_NE(object_text(e.bytes, 3).find("/Font << /F 11 0 R >>"), std::string::npos);
  EXPECT_NE(object_text(e.bytes, 7).find("/Font << /G 11 0 R /H 12 0 R >>"), std::string::npos);
  EXPECT_EQ(object_count(e.bytes), 13);
}

// The expected numbers follow breadth-first order: the two named objects first (20 becomes 7, 21
// becomes 8), then their references in text order (22, 23, 24, 25 become 9 to 12), then the next
// level (26 becomes 13).
TEST(CarryObjects, EverythingReachableIsCarriedInTheOrderMet) {
  // Two named objects (a font and an image); behind them a descriptor, widths, an embedded
  // program with an indirect /Length, a soft mask and a palette.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           "/Resources << /Font << /F1 20 0 R >> /XObject << /Im1 21 0 R >> >> /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.obj(20, "<< /Type /Font /Subtype /TrueType /FontDescriptor 22 0 R /Widths 23 0 R >>");
  b.stream(21, "/Type /XObject /Subtype /Image /SMask 24 0 R "
               "/ColorSpace [/Indexed /DeviceRGB 1 25 0 R]", "ab");
  b.obj(22, "<< /Type /FontDescriptor /FontFile2 26 0 R >>");
  b.obj(23, "[500 600]");
  b.stream(24, "/Type /XObject /Subtype /Image", "m");
  b.stream(25, "", "pal");
  // Object 26 states its length through object 27, which holds 12.
  b.stream(26, "/Length 27 0 R", "font program", false);
  b.obj(27, "12");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  EXPECT_EQ(form_resources(e.bytes), "<< /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R >> >>");
  EXPECT_EQ(copy_body(e.bytes, 7),
            "<< /Type /Font /Subtype /TrueType /FontDescriptor 9 0 R /Widths 10 0 R >>\n");
  EXPECT_NE(copy_body(e.bytes, 8).find("/SMask 11 0 R /ColorSpace [/Indexed /DeviceRGB 1 12 0 R]"),
            std::string::npos);
  EXPECT_EQ(copy_body(e.bytes, 9), "<< /Type /FontDescriptor /FontFile2 13 0 R >>\n");
  EXPECT_EQ(copy_body(e.bytes, 10), "[500 600]\n");
  // Object 27's value is written as the direct length, and 27 is not copied, so /Size is 14 with
  // seven copies.
  EXPECT_EQ(copy_body(e.bytes, 13), "<< /Length 12 >>\nstream\nfont program\nendstream\n");
  EXPECT_EQ(object_count(e.bytes), 14);
  expect_table_consistent(e.bytes);
  if (have("qpdf")) {
    EXPECT_EQ(qpdf_problems(e.path), "");
  }
}

// The writer walks a resources text that many pages share only once: walking it again names
// nothing new and moves nothing, so the copy is the same either way.
TEST(CarryObjects, CollectingATextAgainChangesNothing) {
  // Object 6 points back to page 3, which must not be pulled in through a graphics state.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(6, "<< /Type /ExtGState /CA 0.5 /Page 3 0 R >>");
  b.xref_trailer("/Root 1 0 R");
  pdf_doc doc;
  ASSERT_TRUE(load(b.str(), doc));
  // The text names 5 and 6 twice each, the missing object 40, page 3 and catalog 1.
  const std::string res = "<< /Font << /F1 5 0 R /F2 40 0 R >> /ExtGState << /G 6 0 R /P 3 0 R "
                          "/C 1 0 R >> /Again [5 0 R 6 0 R] >>";
  const auto *text = reinterpret_cast<const uint8_t *>(res.data());
  const auto len = static_cast<int32_t>(res.size());
  carry_plan once;
  // The 7 sets the first number given to a copy.
  carry_init(once, doc, 7);
  // With the last argument true the missing object 40 makes the call fail; with false the same
  // text succeeds.
  EXPECT_FALSE(carry_collect(once, doc, text, len, true));  // 40 is missing
  EXPECT_TRUE(carry_collect(once, doc, text, len, false));
  // A copy of the plan is collected once more, so any change to copies or to the next number would
  // show as a difference from the first plan.
  carry_plan twice = once;
  EXPECT_FALSE(carry_collect(twice, doc, text, len, true));
  EXPECT_EQ(twice.copies, once.copies);
  EXPECT_EQ(twice.out_num, once.out_num);
  // Only 5 and 6 are planned, once each and in the order met, even after two collects; 3 and 1 are
  // left out.
  EXPECT_EQ(once.copies, (std::vector<int32_t>{5, 6}));
}

TEST(CarryObjects, CyclesEndAndPagesAreNotPulledIn) {
  // Form 5 names form 6, and form 6 names 5 and itself. Both also point at the page, the catalog
  // and the page tree.
  emitted e = emit(with_resources(
      "<< /XObject << /Fm 5 0 R >> >>",
      {{5, "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /P 3 0 R /Doc 1 0 R "
           "/Resources << /XObject << /Back 6 0 R >> >>:q Q"},
       {6, "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Tree 2 0 R "
           "/Resources << /XObject << /Again 5 0 R /Self 6 0 R >> >>:q Q"}}));
  ASSERT_EQ(e.rc, 1) << e.error;
  // The page and catalog references become null, while the back reference uses 6's copy number.
  EXPECT_NE(copy_body(e.bytes, 7).find("/P null /Doc null /Resources << /XObject << /Back 8 0 R"),
            std::string::npos);
  EXPECT_NE(copy_body(e.bytes, 8).find("/Tree null /Resources << /XObject << /Again 7 0 R /Self 8 0 R"),
            std::string::npos);
  // The cycle ends: each form is copied once, so two copies make /Size 9.
  EXPECT_EQ(object_count(e.bytes), 9);
}

TEST(CarryObjects, MissingObjects) {
  // Named by the resources themselves: nothing can stand in for it.
  emitted direct = emit(with_resources("<< /Font << /F1 40 0 R >> >>", {}));
  // A font named directly by the resources and missing fails the whole write with rc 0, and no
  // output file is left.
  EXPECT_EQ(direct.rc, 0);
  EXPECT_EQ(direct.error, "failed to build output");
  EXPECT_FALSE(fs::exists(direct.path));
  // Met deeper: the reference becomes null.
  emitted deep = emit(with_resources("<< /Font << /F1 5 0 R >> >>",
                                     {{5, "<< /Type /Font /FontDescriptor 40 0 R >>"}}));
  ASSERT_EQ(deep.rc, 1) << deep.error;
  // The same absence one level down only nulls the reference, and the font is still written.
  EXPECT_EQ(copy_body(deep.bytes, 7), "<< /Type /Font /FontDescriptor null >>\n");
  // A left-out page's resources do not matter.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 40 0 R >> >> >>");
  b.xref_trailer("/Root 1 0 R");
  // The second argument picks the pages to emit. With only page 1, page 5's missing font is never
  // collected.
  EXPECT_EQ(emit(b.str(), {1}).rc, 1);
}

TEST(CarryObjects, StreamDataAndStringsPassUnchanged) {
  // The explicit length keeps the NUL byte; the data is 15 bytes and holds reference-like text
  // that must stay as data.
  const std::string data("5 0 R (\x00\xff 6 0 R", 15);
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 5 0 R >> "
           "/Note (6 0 R) /Hex <36 20 30 20 52> >> /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  // The /Name string holds "6 0 R" as text, so object 6 must stay out of the copy.
  b.stream(5, "/Type /XObject /Subtype /Image /Name (a 6 0 R)", data);
  b.obj(6, "<< /Never /Copied >>");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  EXPECT_EQ(form_resources(e.bytes),
            "<< /XObject << /Im 7 0 R >> /Note (6 0 R) /Hex <36 20 30 20 52> >>");
  EXPECT_EQ(copy_body(e.bytes, 7),
            "<< /Type /XObject /Subtype /Image /Name (a 6 0 R) /Length 15 >>\nstream\n" + data +
                "\nendstream\n");
  // Only the image is copied, so /Size is 8.
  EXPECT_EQ(object_count(e.bytes), 8);
}

TEST(CarryObjects, ObjectsFromObjectStreamsAreCopiedWhole) {
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  // All four objects sit inside object stream 10. The output holds them as ordinary numbered
  // objects, and stream 10 itself is not copied.
  b.object_stream(10, {{5, "<< /Type /Font /Widths 6 0 R /FirstChar 7 0 R >>"},
                       {6, "[8 0 R 600]"},
                       {7, "32"},
                       {8, "500"}});
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  // find returning 0 means the copy starts with this text. 5 becomes 7, its references 6 and 7
  // become 8 and 9, and 6's reference 8 becomes 10.
  EXPECT_EQ(copy_body(e.bytes, 7).find("<< /Type /Font /Widths 8 0 R /FirstChar 9 0 R >>"), 0u)
      << copy_body(e.bytes, 7);
  EXPECT_EQ(copy_body(e.bytes, 8).find("[10 0 R 600]"), 0u) << copy_body(e.bytes, 8);
  EXPECT_EQ(copy_body(e.bytes, 9).find("32"), 0u);
  EXPECT_EQ(copy_body(e.bytes, 10).find("500"), 0u);
  expect_table_consistent(e.bytes);
  if (have("qpdf")) {
    EXPECT_EQ(qpdf_problems(e.path), "");
  }
}

TEST(CarryObjects, AWrongLengthIsWrittenRight) {
  // The reader settles the data by the endstream keyword; the copy says what it holds.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>");
  b.stream(4, "", "q Q");
  // The dictionary says 3 bytes while the data up to endstream is the 10 bytes "0123456789".
  b.raw("5 0 obj\n<< /Type /XObject /Subtype /Image /Length 3 >>\nstream\n0123456789\nendstream\nendobj\n");
  b.xref_trailer("/Root 1 0 R");
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  EXPECT_EQ(copy_body(e.bytes, 7),
            "<< /Type /XObject /Subtype /Image /Length 10 >>\nstream\n0123456789\nendstream\n");
}

TEST(CarryObjects, OptionalContentIsCarriedIntoTheCatalog) {
  // The optional content groups are named both by the page's /Properties and by the catalog, and 9
  // is reached only through the catalog.
  const std::string oc = "/OCProperties << /OCGs [8 0 R 9 0 R] /D << /OFF [9 0 R] >> >> ";
  emitted e = emit(with_resources("<< /Properties << /oc1 8 0 R >> >>",
                                  {{8, "<< /Type /OCG /Name (one) >>"},
                                   {9, "<< /Type /OCG /Name (two) >>"}},
                                  oc));
  ASSERT_EQ(e.rc, 1) << e.error;
  // The catalog keeps the entry and its references are rewritten; 8 and 9 become copies 7 and 8.
  EXPECT_EQ(object_text(e.bytes, 1),
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R 8 0 R] "
            "/D << /OFF [8 0 R] >> >> >>\nendobj");
  EXPECT_EQ(form_resources(e.bytes), "<< /Properties << /oc1 7 0 R >> >>");

  // Here the catalog's /OCProperties is itself a reference, so the whole dictionary is copied as 7
  // and the group it names becomes 8.
  emitted by_ref = emit(with_resources("<< >>",
                                       {{8, "<< /Type /OCG /Name (one) >>"},
                                        {9, "<< /OCGs [8 0 R] /D << >> >>"}},
                                       "/OCProperties 9 0 R "));
  ASSERT_EQ(by_ref.rc, 1) << by_ref.error;
  EXPECT_NE(object_text(by_ref.bytes, 1).find("/OCProperties 7 0 R >>"), std::string::npos);
  EXPECT_EQ(copy_body(by_ref.bytes, 7), "<< /OCGs [8 0 R] /D << >> >>\n");

  // An /OCProperties pointing at a missing object is dropped from the catalog entirely rather than
  // written as null.
  emitted dangling = emit(with_resources("<< >>", {}, "/OCProperties 9 0 R "));
  ASSERT_EQ(dangling.rc, 1) << dangling.error;
  EXPECT_EQ(object_text(dangling.bytes, 1),
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj");
}

TEST(CarryObjects, DamagedResourcesDoNotStopTheWrite) {
  struct {
    const char *resources;
    int rc;
  } cases[] = {
      {"<< /Font << /F1 5 0 R", 1},          // never closed: no resources at all
      {"<< /Font (( 5 0 R >> >>", 1},        // a string that swallows the rest
      {"<< /Font << /F1 99999999 0 R >> >>", 0},  // names an object no table can hold
      {"<< /A [[[[[[[[[[[[[[[[ 5 0 R >>", 1},
  };
  for (const auto &c : cases) {
    // Object 5 exists, so any reference the damaged text still yields can be copied. Only the
    // out-of-range number is expected to fail the write.
    emitted e = emit(with_resources(c.resources, {{5, "<< /Type /Font >>"}}));
    EXPECT_EQ(e.rc, c.rc) << c.resources << ": " << e.error;
    // The table is checked only for outputs that were written.
    if (e.rc) expect_table_consistent(e.bytes);
  }
}

TEST(CarryObjects, LongChainsAreFollowedWithoutLimit) {
  // Each object names the next; the last names one that is not there.
  constexpr int k_chain = 20000;
  std::vector<std::pair<int, std::string>> chain;
  for (int i = 0; i < k_chain; ++i)
    chain.push_back({10 + i, "<< /Next " + std::to_string(11 + i) + " 0 R >>"});
  emitted e = emit(with_resources("<< /Pattern << /P0 10 0 R >> >>", chain));
  ASSERT_EQ(e.rc, 1) << e.error;
  // Copies run from 7 to 6 + k_chain, one per chain object, so /Size is 7 + k_chain.
  EXPECT_EQ(object_count(e.bytes), 7 + k_chain);
  EXPECT_EQ(copy_body(e.bytes, 7), "<< /Next 8 0 R >>\n");
  // The last copy's reference to the absent object becomes null.
  EXPECT_EQ(copy_body(e.bytes, 6 + k_chain), "<< /Next null >>\n");
}

TEST(CarryObjects, CarriedImagesDrawAsBefore) {
  // Rendering needs pdftoppm, so the test is skipped where it is not installed.
  if (!have("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  // An indexed image with a palette stream and a soft mask, its /Length indirect.
  pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
           "/Resources 6 0 R /Contents 4 0 R >>");
  b.stream(4, "", "0 1 0 rg 0 0 200 200 re f q 150 0 0 150 25 25 cm /Im1 Do Q");
  b.obj(6, "<< /XObject << /Im1 5 0 R >> >>");
  // A 2 by 2 image of 8-bit palette indices with a two-entry RGB palette (6 bytes in object 7), a
  // gray soft mask and its 4-byte length held in object 9.
  b.stream(5, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
              "/ColorSpace [/Indexed /DeviceRGB 1 7 0 R] /SMask 8 0 R /Length 9 0 R",
           std::string("\x00\x01\x01\x00", 4), false);
  b.stream(7, "", std::string("\xff\x00\x00\x00\x00\xff", 6));
  b.stream(8, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
              "/ColorSpace /DeviceGray",
           std::string("\xff\x80\xff\x00", 4));
  b.obj(9, "4");
  b.xref_trailer("/Root 1 0 R");
  // The input is also written to disk so it can be rendered and compared with the copy.
  std::string in = scratch_dir() + "/in.pdf";
  ASSERT_TRUE(write_file(in, b.str()));
  emitted e = emit(b.str());
  ASSERT_EQ(e.rc, 1) << e.error;
  if (have("qpdf")) {
    EXPECT_EQ(qpdf_problems(e.path), "");
  }
  // render returns one image per page, indexed by page number; both sizes are checked before page
  // 1 is read.
  auto before = render(in, 1, 1), after = render(e.path, 1, 1);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  // At most half of the pixels may differ between the input page and the emitted one.
  EXPECT_LE(differing_share(before[1], after[1]), 0.5);
}

}  // namespace
