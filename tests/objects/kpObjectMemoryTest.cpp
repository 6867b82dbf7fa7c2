#include "kpObjectMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Allocates Count blocks of Size bytes, each filled with its own index.
std::vector<void*> AllocateFilled(size_t Count, size_t Size) {
    std::vector<void*> blocks(Count);
    for (size_t i = 0; i < Count; ++i) {
        blocks[i] = AllocateObjectMemory(Size);
        std::memset(blocks[i], static_cast<int>(i & 0xFF), Size);
    }
    return blocks;
}

} // namespace

TEST(ObjectMemory, BlocksOfEverySizeAreAlignedAndKeepTheirBytes) {
    // Every size up to one past the largest served from chunks, a few hundred of each, all alive at once.
    std::vector<std::pair<size_t, std::vector<void*>>> bySize;
    for (size_t size = 1; size <= kLargestSmallBlock + 1; size += 7)
        bySize.emplace_back(size, AllocateFilled(300, size));
    for (const auto& [size, blocks] : bySize)
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u) << size;
            const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
            ASSERT_TRUE(std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == (i & 0xFF); }))
                << "block " << i << " of " << size << " bytes was overwritten";
        }
    for (const auto& [size, blocks] : bySize)
        for (void* block : blocks)
            ReleaseObjectMemory(block, size);
    ReleaseObjectMemory(nullptr, 8);
}

TEST(ObjectMemory, AThreadThatTakesMuchKeepsEveryBlockApart) {
    // 32 MB on one thread: past the amount after which its chunks are huge pages.
    constexpr size_t kCount = 250000;
    constexpr size_t kSize = kLargestSmallBlock;
    std::thread([&] {
        const std::vector<void*> blocks = AllocateFilled(kCount, kSize);
        size_t intact = 0;
        for (size_t i = 0; i < kCount; ++i) {
            const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
            intact += reinterpret_cast<uintptr_t>(bytes) % 16 == 0 &&
                      std::all_of(bytes, bytes + kSize, [&](unsigned char b) { return b == (i & 0xFF); });
        }
        EXPECT_EQ(intact, kCount);
        for (void* block : blocks)
            ReleaseObjectMemory(block, kSize);
    }).join();
}

TEST(ObjectMemory, AFreedBlockServesTheThreadsNextObjectOfItsSize) {
    void* first = AllocateObjectMemory(40);
    ReleaseObjectMemory(first, 40);
    void* again = AllocateObjectMemory(40);
    EXPECT_EQ(again, first);
    ReleaseObjectMemory(again, 40);
}

TEST(ObjectMemory, BlocksFreedOnOneThreadServeAnotherAfterItEnds) {
    // Read ahead on one thread, freed on another (more than it keeps for itself), then made anew on a third:
    // every block comes back rather than new memory.
    constexpr size_t kCount = 20000;
    constexpr size_t kSize = 48;
    std::vector<void*> made;
    std::thread([&] { made = AllocateFilled(kCount, kSize); }).join();
    std::thread([&] {
        for (void* block : made)
            ReleaseObjectMemory(block, kSize);
    }).join();
    std::vector<void*> remade;
    std::thread([&] {
        remade = AllocateFilled(kCount, kSize);
        for (void* block : remade)
            ReleaseObjectMemory(block, kSize);
    }).join();
    const std::set<void*> freed(made.begin(), made.end());
    EXPECT_EQ(std::count_if(remade.begin(), remade.end(), [&](void* b) { return freed.count(b) > 0; }),
              static_cast<std::ptrdiff_t>(kCount));
}
