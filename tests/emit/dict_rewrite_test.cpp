// Dictionaries written again with some keys changed: the dictionary's own keys only, names
// compared once decoded, every other entry carried as written.
#include "emit/dict_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit/edits_support.h"

using namespace edits_test;

namespace {

TEST(DictRewrite, ChangesOnlyTheNamedKeysOfTheDictionaryItself) {
  struct {
    const char *in;
    std::vector<dict_change> changes;
    const char *out;
  } cases[] = {
      {"<< /A 1 /Kids [1 0 R 2 0 R] /B (x) >>", {{"Kids", "[1 0 R]"}},
       "<< /A 1 /Kids [1 0 R] /B (x) >>"},
      {"<</A 1/Next 5 0 R/B/N>>", {{"Next", ""}}, "<< /A 1 /B/N >>"},
      {"<< /A 1 >>", {{"Last", "7 0 R"}, {"Count", "3"}}, "<< /A 1 /Last 7 0 R /Count 3 >>"},
      {"<< /A 1 >>", {{"First", ""}}, "<< /A 1 >>"},
      // A key written twice: the first entry takes the value, the second goes.
      {"<< /K 1 /A 2 /K 3 >>", {{"K", "9"}}, "<< /K 9 /A 2 >>"},
      // A name with escapes is the key it decodes to.
      {"<< /K#69ds [] /A 1 >>", {{"Kids", "[3 0 R]"}}, "<< /Kids [3 0 R] /A 1 >>"},
      // The key of a nested dictionary, or a name among the values, is not this one's key.
      {"<< /D << /Kids [] >> /S /Kids >>", {{"Kids", "[]"}},
       "<< /D << /Kids [] >> /S /Kids /Kids [] >>"},
      // Strings holding ">>" and comments are stepped over as the syntax layer reads them.
      {"  << /T (a >> b) % note >>\n /Kids [1 0 R] >>", {{"Kids", ""}}, "<< /T (a >> b) >>"},
      // A key with no value before the end ends the dictionary.
      {"<< /A 1 /B >>", {{"C", "2"}}, "<< /A 1 /C 2 >>"},
      {"[1 2]", {{"A", "1"}}, ""},
      {"", {{"A", "1"}}, ""},
      {"<<", {{"A", "1"}}, "<< /A 1 >>"},
  };
  for (const auto &c : cases) EXPECT_EQ(dict_rewrite(c.in, c.changes), c.out) << c.in;
}

TEST(DictRewrite, AnEntryKeepsTheTextItWasWrittenIn) {
  const std::string in = "<< /Dest [3 0 R /XYZ null null 0]\n/Title <FEFF0041>/AA<</C 9 0 R>> >>";
  const std::string out = dict_rewrite(in, {{"Parent", "2 0 R"}});
  for (const char *key : {"Dest", "Title", "AA"})
    EXPECT_EQ(value_of(out, key), value_of(in, key)) << key;
  EXPECT_EQ(value_of(out, "Parent"), "2 0 R");
}

TEST(DictRewrite, TheCopysOwnObjectsAreKnownByTheirType) {
  struct {
    const char *dict;
    bool own;
  } cases[] = {
      {"<< /Type /Catalog /Pages 2 0 R >>", true}, {"<</Type/Pages/Kids[]>>", true},
      {"<< /Type /P#61ge >>", true},               {"<< /Type /Annot /Subtype /Widget >>", false},
      {"<< /Parent << /Type /Page >> >>", false},  {"<< /Type /PageLabel >>", false},
      {"<< /Title (Page) >>", false},              {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(dict_is_document_node(c.dict), c.own) << c.dict;
}

}  // namespace
