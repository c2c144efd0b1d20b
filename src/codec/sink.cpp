// The growth step of the decoders' output blocks.

#include "sink.h"

bool grow_block(c_ptr<void> &block, uint64_t elem_size, uint64_t *cap, uint64_t need,
                uint64_t first, uint64_t max) {
  if (need > max) return false;
  if (need <= *cap) return true;
  uint64_t want = *cap > first ? *cap : first;
  if (want == 0) want = need;
  while (want < need) want = want > max / 2 ? max : want * 2;
  if (want > max) want = max;
  if (elem_size != 0 && want > SIZE_MAX / elem_size) return false;
  void *grown = std::realloc(block.get(), static_cast<size_t>(want * elem_size));
  if (!grown) return false;
  (void)block.release();  // realloc took over the old block
  block.reset(grown);
  *cap = want;
  return true;
}
