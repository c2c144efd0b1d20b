// Ownership of blocks that come from the C allocator: the library takes memory with malloc
// and friends so that exhaustion is a null pointer it can report, never an exception. The
// owner type is the codecs' own, so that a block a decoder hands over needs no conversion.
#pragma once

#include "codec/owned.h"
