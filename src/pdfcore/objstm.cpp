// Object streams: every container (/Type /ObjStm, or named as one by a cross-reference stream)
// is unpacked into the document's arena and each object of its header enters the table,
// pointing into the unpacked bytes. Which of several definitions of a number counts is
// decided later by the table's final pass.

#include "pdfcore/objstm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pdfcore/syntax.h"
#include "pdfcore/stream_decode.h"

namespace {

constexpr int64_t k_max_packed_in = 268435456;  // 256 MiB of stored stream data
constexpr int32_t k_max_pairs = 100000;
constexpr int64_t k_max_packed_obj = 1048576;  // 1 MiB per embedded object

uint64_t budget_left(const arena &a) {
  return a.held >= k_objstm_budget ? 0 : k_objstm_budget - a.held;
}

// Hands a block to the arena, which then owns it; null (and the block released) when the
// arena's list cannot grow.
uint8_t *arena_adopt(arena &a, c_ptr<uint8_t> block, uint64_t size) {
  try {
    if (a.blocks.size() == a.blocks.capacity())
      a.blocks.reserve(a.blocks.empty() ? 4 : a.blocks.capacity() * 2);
  } catch (const std::bad_alloc &) {
    return nullptr;
  } catch (const std::length_error &) {
    return nullptr;
  }
  a.blocks.push_back(std::move(block));
  a.held += size;
  return a.blocks.back().get();
}

// The first /name in the dictionary range whose integer value is at least `min`, or -1.
int32_t first_int_value(const uint8_t *data, int32_t len, int32_t dict, int32_t end,
                        const char *name, int32_t min) {
  const int32_t nl = static_cast<int32_t>(std::strlen(name));
  const int32_t lim = std::min(len, end);
  // As for /Length: a dictionary that closes is asked for its own key only.
  const int32_t close = dict >= 0 && dict < lim ? find_dict_close(data, dict, lim) : -1;
  const int32_t own = close >= 0 ? dict_value(data, dict, close + 2, name) : -1;
  if (close >= 0) {
    int32_t p = own;
    int32_t v = own >= 0 ? parse_int_at(data, lim, &p) : -1;
    return v >= min ? v : -1;
  }
  for (int32_t at = find_name(data, len, dict, end, name); at >= 0;
       at = find_name(data, len, at + 1, end, name)) {
    int32_t p = at + 1 + nl;
    int32_t v = parse_int_at(data, lim, &p);
    if (v >= min) return v;
  }
  return -1;
}

// The stream's data as they are meant to be read, through the one decoding chain, within
// what the budget has left. A filter the chain does not decode leaves the data as they stand,
// as before any filter was known here. The table is still being built, so a filter given by
// reference is not followed.
c_ptr<uint8_t> unpack(const uint8_t *data, const pdf_obj &obj, int32_t dict_end, const arena &a,
                      uint64_t *out_len) {
  *out_len = 0;
  const uint64_t room = budget_left(a);
  int32_t got = 0;
  int status = DECODE_FAILED;
  c_ptr<uint8_t> block = stream_decode_bytes(
      nullptr, data + obj.dict, std::max(dict_end - obj.dict, 0), data + obj.stream_start,
      obj.stream_end - obj.stream_start, room, &got, &status);
  if (!block || status == DECODE_FAILED || static_cast<uint64_t>(got) > room) return nullptr;
  *out_len = static_cast<uint64_t>(got);
  return block;
}

// What the cross-reference streams of one file may unpack to in all, for reading their
// entries: real ones take a few bytes per object.
constexpr int64_t k_max_xref_data = 67108864;  // 64 MiB

// The numbers that the cross-reference streams of the file name as containers of packed
// objects (entries of type 2). A writer may give such a container another /Type than /ObjStm;
// readers that go by the cross-reference stream read it all the same, and so does this one.
// Sorted, without repeats.
std::vector<int32_t> containers_named_by_xref(const uint8_t *data, int32_t len,
                                              const objvec &objs) {
  std::vector<int32_t> named;
  name_search xref{"XRef"};
  int64_t room = k_max_xref_data;
  for (const pdf_obj &o : objs.items) {
    if (room <= 0) break;
    if (!o.is_stream || o.in_objstm || o.dict < 0 || o.stream_kw <= o.dict ||
        o.stream_start < 0 || o.stream_end > len || o.stream_end <= o.stream_start ||
        xref.find(data, len, o.dict, o.stream_kw) < 0)
      continue;
    const int32_t close = find_dict_close(data, o.dict, o.stream_kw);
    if (close < 0) continue;
    const int32_t end = close + 2;
    if (!value_is_name(res_span{data, dict_value(data, o.dict, end, "Type"), end}, "XRef"))
      continue;
    // /W: the widths of the three fields of each entry, in bytes.
    const int32_t w_at = dict_value(data, o.dict, end, "W");
    int32_t w[3];
    int32_t row = 0;
    for (int k = 0; k < 3; ++k) {
      int32_t p = w_at >= 0 ? array_item(data, w_at, end, k) : -1;
      w[k] = p >= 0 ? parse_int_at(data, end, &p) : -1;
      if (w[k] < 0 || w[k] > 8) row = -1;
      if (row >= 0) row += w[k];
    }
    if (row <= 0 || w[1] == 0) continue;
    int32_t got = 0;
    int status = DECODE_FAILED;
    c_ptr<uint8_t> rows = stream_decode_bytes(nullptr, data + o.dict, end - o.dict,
                                              data + o.stream_start, o.stream_end - o.stream_start,
                                              static_cast<uint64_t>(room), &got, &status);
    if (!rows || status == DECODE_FAILED) continue;
    room -= got;
    auto field = [&](const uint8_t *r, int k, int32_t skip) {
      uint64_t v = 0;
      for (int32_t i = 0; i < w[k]; ++i) v = v << 8 | r[skip + i];
      return v;
    };
    for (int32_t at = 0; at + row <= got; at += row) {
      const uint8_t *r = rows.get() + at;
      // An entry without a type field is of type 1, an object stored directly.
      if ((w[0] == 0 ? 1 : field(r, 0, 0)) != 2) continue;
      const uint64_t c = field(r, 1, w[0]);
      if (c >= 1 && c <= static_cast<uint64_t>(k_max_obj_num))
        named.push_back(static_cast<int32_t>(c));
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

}  // namespace

int extract_objstm(const uint8_t *data, int32_t len, const pdf_obj &obj_in, objvec &objs,
                   arena &a) {
  // A copy: appending to the table may move the entry the caller passed.
  const pdf_obj obj = obj_in;
  if (!data || !obj.is_stream || obj.in_objstm || obj.dict < 0 || obj.dict >= len ||
      obj.stream_start < 0 || obj.stream_end > len)
    return 0;
  const int64_t n = static_cast<int64_t>(obj.stream_end) - obj.stream_start;
  if (n < 0 || n > k_max_packed_in) return 0;
  const int32_t dict_end = obj.stream_kw > 0 ? obj.stream_kw : len;

  uint64_t unpacked_len = 0;
  c_ptr<uint8_t> block = unpack(data, obj, dict_end, a, &unpacked_len);
  if (!block) return 0;
  const int32_t ul = static_cast<int32_t>(unpacked_len);  // at most 2^30 bytes
  const uint8_t *u = block.get();

  const int32_t count = first_int_value(data, len, obj.dict, dict_end, "N", 1);
  const int32_t first = first_int_value(data, len, obj.dict, dict_end, "First", 0);
  if (count < 1 || count > k_max_pairs || first < 0 || first > ul) return 0;

  std::vector<int32_t> nums, offs;
  try {
    nums.resize(static_cast<size_t>(count));
    offs.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // One pass over the header: each read moves on from where the last one stopped. A number
  // that is missing or negative means a damaged header, and then nothing of it is trusted.
  int32_t pos = 0;
  for (int32_t k = 0; k < count; ++k) {
    nums[static_cast<size_t>(k)] = read_int_adv(u, ul, &pos);
    if (nums[static_cast<size_t>(k)] < 0) return 0;
    offs[static_cast<size_t>(k)] = read_int_adv(u, ul, &pos);
    if (offs[static_cast<size_t>(k)] < 0) return 0;
  }

  const size_t base = objs.items.size();
  uint64_t charged = 0;
  const uint64_t room = budget_left(a) > unpacked_len ? budget_left(a) - unpacked_len : 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t start = static_cast<int64_t>(first) + offs[static_cast<size_t>(k)];
    const int64_t length = k + 1 < count
                               ? static_cast<int64_t>(offs[static_cast<size_t>(k) + 1]) -
                                     offs[static_cast<size_t>(k)]
                               : static_cast<int64_t>(ul) - start;
    if (nums[static_cast<size_t>(k)] < 1 || length < 1 || length > k_max_packed_obj) continue;
    // An object starting outside the unpacked data is skipped; one starting inside but
    // running past the end is cut there, so a damaged last object still shows what it has.
    if (start >= ul) continue;
    const int64_t stop = std::min<int64_t>(start + length, ul);
    if (charged + sizeof(pdf_obj) > room) break;
    pdf_obj e;
    e.num = nums[static_cast<size_t>(k)];
    e.gen = 0;
    e.in_objstm = 1;
    e.text = u + start;
    e.text_len = static_cast<int32_t>(stop - start);
    e.file_pos = obj.head;
    if (!objvec_push(objs, e)) break;
    charged += sizeof(pdf_obj);
  }
  if (objs.items.size() == base) return 0;
  if (!arena_adopt(a, std::move(block), unpacked_len)) {
    objs.items.resize(base);
    return 0;
  }
  a.held += charged;
  return 1;
}

void extract_all_objstm(const uint8_t *data, int32_t len, objvec &objs, arena &a) {
  if (!data) return;
  name_search objstm{"ObjStm"};
  // Entries appended on the way are packed objects and no containers, so the walk covers
  // the table as it stood.
  const size_t n = objs.items.size();
  std::vector<size_t> containers;
  try {
    const std::vector<int32_t> named = containers_named_by_xref(data, len, objs);
    for (size_t i = 0; i < n; ++i) {
      const pdf_obj &o = objs.items[i];
      if (obj_is_objstm(data, len, o, &objstm) ||
          (o.is_stream && !o.in_objstm && std::binary_search(named.begin(), named.end(), o.num)))
        containers.push_back(i);
    }
  } catch (const std::bad_alloc &) {
    for (size_t i = 0; i < n; ++i)
      if (obj_is_objstm(data, len, objs.items[i], &objstm))
        extract_objstm(data, len, objs.items[i], objs, a);
    return;
  }
  // Several heads may claim one stream keyword (heads whose dictionaries close at the same
  // ">>"); the stream's bytes are unpacked once, for the head standing last.
  std::vector<std::pair<int32_t, int32_t>> claims;  // (stream keyword, head), per container
  try {
    claims.reserve(containers.size());
    for (size_t i : containers) claims.emplace_back(objs.items[i].stream_kw, objs.items[i].head);
  } catch (const std::bad_alloc &) {
    for (size_t i : containers) extract_objstm(data, len, objs.items[i], objs, a);
    return;
  }
  std::sort(claims.begin(), claims.end());
  for (size_t i : containers) {
    const pdf_obj &o = objs.items[i];
    auto it = std::upper_bound(claims.begin(), claims.end(),
                               std::pair<int32_t, int32_t>(o.stream_kw, o.head));
    if (it != claims.end() && it->first == o.stream_kw) continue;  // a later head claims it
    extract_objstm(data, len, o, objs, a);
  }
}
