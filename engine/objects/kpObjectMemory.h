// Memory for the objects of the object model. A merge of many inputs makes tens of millions of them, most a
// few dozen bytes, on several threads at once; the general allocator's bookkeeping for each took a third of
// the time spent reading. Here blocks of a few sizes are cut in order out of large chunks that a thread takes
// for itself; a freed block goes on a list of its size kept by the thread that frees it, for that thread's
// next object of the size. A list that grows long hands a batch to a depot that all threads share, and so
// does every list of a thread that ends: a block freed on one thread (an object read ahead and freed after
// the merge) serves any other. Chunks are not given back to the system; a later merge reuses them.
#pragma once

#include <cstddef>

// The largest size served from chunks; larger requests go to the general allocator.
constexpr size_t kLargestSmallBlock = 128;

// Room for an object of Size bytes, aligned as operator new aligns it.
void* AllocateObjectMemory(size_t Size);
// Gives back what AllocateObjectMemory gave for the same Size; nil is ignored.
void ReleaseObjectMemory(void* Block, size_t Size) noexcept;
