// Collecting and decoding the content streams of a page or form. Which streams count is read
// here once; what their bytes mean is left to the text test and the interpreter.
#include "pdfcore/page_content.h"

#include <vector>

#include "pdfcore/syntax.h"
#include "pdfcore/stream_decode.h"

namespace {

// Reads a run of references "n g R" (or bare numbers) from an array starting after "[".
void read_ref_array(const uint8_t *t, int32_t p, int32_t end, std::vector<int32_t> &nums) {
  while (p < end && t[p] != ']') {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    int32_t num = parse_int_at(t, end, &p);
    p = skip_ws(t, p, end);
    if (p < end && is_digit(t[p])) {
      parse_int_at(t, end, &p);
      p = skip_ws(t, p, end);
    }
    if (p < end && t[p] == 'R') ++p;
    if (num > 0) nums.push_back(num);
  }
}

// The integer an object holds, as a /Length reference names it.
int32_t integer_object(const pdf_doc &doc, const pdf_obj &obj) {
  const uint8_t *t;
  int32_t tl;
  if (obj.is_stream || !obj_value_text(doc.data.get(), doc.len, obj, &t, &tl)) return -1;
  int32_t p = 0;
  return parse_int_at(t, tl, &p);
}

// A stream written in place as the value of /Contents (a damaged file's way): its bytes,
// unfiltered.
void append_inline_stream(const pdf_doc &doc, const uint8_t *t, int32_t tl, int32_t open,
                          buf &out) {
  int32_t kw = dict_stream_kw(t, tl, open);
  if (kw < 0) return;
  int32_t direct = -1, ref = -1;
  parse_length(t, tl, open, kw, &direct, &ref);
  int64_t length = direct;
  if (length < 0 && ref >= 1) {
    const pdf_obj *holder = obj_find(doc.objs, ref);
    if (!holder || holder->is_stream) return;
    length = integer_object(doc, *holder);
  }
  if (length < 0) return;
  int64_t start = static_cast<int64_t>(kw) + 6;
  if (start + 1 < tl && t[start] == '\r' && t[start + 1] == '\n')
    start += 2;
  else
    start += 1;
  if (start + length > tl) return;
  buf_bytes(out, t + start, static_cast<uint64_t>(length));
}

// The object numbers of the streams the page's /Contents names: one reference, an array of
// them, or a reference to such an array. *at_inline is set to the "<<" of a stream written in
// place instead.
std::vector<int32_t> content_refs(const pdf_doc &doc, const uint8_t *t, int32_t n,
                                  int32_t *at_inline) {
  std::vector<int32_t> nums;
  // The page's own key, not one of an annotation dictionary written inside the page.
  int32_t p = -1;
  dict_each_value(t, 0, n, "Contents", [&](int32_t at) {
    p = at;
    return false;
  });
  if (p < 0) return nums;
  if (t[p] == '[') {
    read_ref_array(t, p + 1, n, nums);
  } else if (t[p] == '<' && p + 1 < n && t[p + 1] == '<') {
    *at_inline = p;
  } else if (is_digit(t[p])) {
    int32_t num = parse_int_at(t, n, &p);
    const pdf_obj *target = num > 0 ? obj_find(doc.objs, num) : nullptr;
    if (target && !target->is_stream) {
      // An indirect array of streams: follow it one level.
      const uint8_t *a;
      int32_t an;
      if (obj_value_text(doc.data.get(), doc.len, *target, &a, &an)) {
        int32_t q = skip_ws(a, 0, an);
        if (q < an && a[q] == '[') read_ref_array(a, q + 1, an, nums);
      }
    } else if (num > 0) {
      nums.push_back(num);
    }
  }
  return nums;
}

}  // namespace

bool page_content_decoded(const pdf_doc &doc, const pdf_obj &page, buf &out, int *unreadable) {
  std::vector<int32_t> nums;
  const uint8_t *t;
  int32_t n;
  int32_t at_inline = -1;
  if (obj_dict_text(doc.data.get(), doc.len, page, &t, &n))
    nums = content_refs(doc, t, n, &at_inline);
  if (at_inline >= 0) {
    append_inline_stream(doc, t, n, at_inline, out);
    return !out.failed;
  }
  if (nums.empty() && page.is_stream && !page.in_objstm) nums.push_back(page.num);
  bool first = true;
  for (int32_t num : nums) {
    const pdf_obj *s = obj_find(doc.objs, num);
    if (!s) continue;
    int32_t len = 0;
    int status = DECODE_OK;
    c_ptr<uint8_t> bytes = stream_decode(doc, *s, &len, &status);
    if (status != DECODE_OK && s->is_stream &&
        (s->stream_end > s->stream_start || s->undelimited))
      *unreadable = 1;
    if (!bytes || len <= 0) continue;
    if (!first) buf_bytes(out, "\n", 1);
    buf_bytes(out, bytes.get(), static_cast<uint64_t>(len));
    first = false;
    if (out.failed) return false;
  }
  return true;
}
