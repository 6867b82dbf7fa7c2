#include "kpObjectMemory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr size_t kGranule = 16; // what operator new aligns to, and the step between the sizes served
constexpr size_t kSizeClasses = kLargestSmallBlock / kGranule;
constexpr size_t kChunkSize = size_t{256} * 1024;
// A thread that has taken this much in chunks takes chunks of one huge page from then on: the system then
// maps 2 MiB at one fault rather than 4 KiB. Not before, since a huge page counts whole as soon as it is
// touched.
constexpr size_t kHugeChunksAfter = size_t{16} * 1024 * 1024;
constexpr size_t kHugeChunkSize = size_t{2} * 1024 * 1024;
// A thread keeps at most this many free blocks of a size; beyond, a batch goes to the depot.
constexpr uint32_t kKeptPerThread = 4096;
constexpr uint32_t kBatch = 2048;

static_assert(kLargestSmallBlock % kGranule == 0);
static_assert(kChunkSize % kGranule == 0);

size_t SizeClassOf(size_t Size) {
    return Size == 0 ? 0 : (Size - 1) / kGranule;
}

size_t BlockSizeOf(size_t SizeClass) {
    return (SizeClass + 1) * kGranule;
}

struct TkpFreeBlock {
    TkpFreeBlock* Next;
};

// Free blocks of one size linked through their first bytes.
struct TkpChain {
    TkpFreeBlock* Head = nullptr;
    uint32_t Count = 0;

    void Push(void* Block) {
        auto* block = static_cast<TkpFreeBlock*>(Block);
        block->Next = Head;
        Head = block;
        ++Count;
    }
    void* Pop() {
        TkpFreeBlock* block = Head;
        Head = block->Next;
        --Count;
        return block;
    }
    // The first N blocks (N at most Count) as a chain of their own.
    TkpChain SplitOff(uint32_t N) {
        TkpChain front{Head, N};
        TkpFreeBlock* last = Head;
        for (uint32_t i = 1; i < N; ++i)
            last = last->Next;
        Head = last->Next;
        last->Next = nullptr;
        Count -= N;
        return front;
    }
};

// A new chunk; it is kept for good, since its blocks may be in use anywhere.
char* NewChunk() {
    return static_cast<char*>(::operator new(kChunkSize));
}

// A chunk of one huge page, aligned to its size; where the system has no huge pages it is an ordinary
// mapping.
char* NewHugeChunk() {
    // Twice the size, so that a boundary of the size falls within; the ends beyond are unmapped again.
    const size_t span = 2 * kHugeChunkSize;
    void* area = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kHugeChunkSize - 1) & ~(kHugeChunkSize - 1);
    const uintptr_t end = aligned + kHugeChunkSize;
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (start + span > end)
        ::munmap(reinterpret_cast<void*>(end), start + span - end);
    ::madvise(reinterpret_cast<void*>(aligned), kHugeChunkSize, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// Cuts blocks in order out of the chunk it holds, and takes a new chunk when that one is used up: an
// ordinary one until kHugeChunksAfter bytes were taken, a huge page after. Plain data.
struct TkpChunkCutter {
    char* Cursor = nullptr;
    char* Limit = nullptr;
    size_t Taken = 0; // bytes taken in chunks so far

    void* Cut(size_t SizeClass) {
        const size_t size = BlockSizeOf(SizeClass);
        if (Limit - Cursor < static_cast<std::ptrdiff_t>(size)) {
            const bool huge = Taken >= kHugeChunksAfter;
            const size_t chunkSize = huge ? kHugeChunkSize : kChunkSize;
            Cursor = huge ? NewHugeChunk() : NewChunk();
            Limit = Cursor + chunkSize;
            Taken += chunkSize;
        }
        void* block = Cursor;
        Cursor += size;
        return block;
    }
};

// Shared by all threads: chains of free blocks, and the chunks the blocks are cut from.
class TkpDepot {
public:
    void Put(size_t SizeClass, TkpChain Chain) {
        if (Chain.Count == 0)
            return;
        const std::lock_guard<std::mutex> lock(FLock);
        try {
            FChains[SizeClass].push_back(Chain);
        } catch (const std::bad_alloc&) {
            return; // out of memory for the list itself: the blocks stay unused
        }
        FAvailable[SizeClass].store(FChains[SizeClass].size(), std::memory_order_relaxed);
    }
    // A chain of free blocks of the size, or an empty one. Without a lock when there is none.
    TkpChain Take(size_t SizeClass) {
        if (FAvailable[SizeClass].load(std::memory_order_relaxed) == 0)
            return {};
        const std::lock_guard<std::mutex> lock(FLock);
        std::vector<TkpChain>& chains = FChains[SizeClass];
        if (chains.empty())
            return {};
        const TkpChain chain = chains.back();
        chains.pop_back();
        FAvailable[SizeClass].store(chains.size(), std::memory_order_relaxed);
        return chain;
    }
    // One block for a thread whose own lists are gone (it is ending): from the shared chains, else cut from
    // the depot's own chunk.
    void* AllocateShared(size_t SizeClass) {
        const std::lock_guard<std::mutex> lock(FLock);
        std::vector<TkpChain>& chains = FChains[SizeClass];
        if (!chains.empty()) {
            TkpChain& chain = chains.back();
            void* block = chain.Pop();
            if (chain.Count == 0)
                chains.pop_back();
            FAvailable[SizeClass].store(chains.size(), std::memory_order_relaxed);
            return block;
        }
        return FCutter.Cut(SizeClass);
    }
    void ReleaseShared(size_t SizeClass, void* Block) {
        TkpChain chain;
        chain.Push(Block);
        Put(SizeClass, chain);
    }

private:
    std::mutex FLock;
    std::vector<TkpChain> FChains[kSizeClasses];
    std::atomic<size_t> FAvailable[kSizeClasses] = {};
    TkpChunkCutter FCutter;
};

TkpDepot& Depot() {
    // Never destroyed: objects may still be freed while the program ends.
    static TkpDepot* const depot = new TkpDepot;
    return *depot;
}

// A thread's own lists and the chunk it cuts from. Plain data, so that it is usable until the thread's very
// end; TkpThreadExit hands the lists over before that.
struct TkpThreadCache {
    TkpChain Free[kSizeClasses];
    TkpChunkCutter Chunk;
    bool Gone; // the lists went to the depot: the thread is ending
};
thread_local TkpThreadCache tCache{};

struct TkpThreadExit {
    ~TkpThreadExit() {
        for (size_t c = 0; c < kSizeClasses; ++c) {
            Depot().Put(c, tCache.Free[c]);
            tCache.Free[c] = {};
        }
        // What is left of the chunk is not worth a list of its own.
        tCache.Chunk = {};
        tCache.Gone = true;
    }
};

// Makes sure the thread's lists reach the depot when it ends; costs a check on the slow paths only.
void HandOverAtThreadExit() {
    static thread_local TkpThreadExit exit;
    (void)exit;
}

void* AllocateSlow(TkpThreadCache& Cache, size_t SizeClass) {
    if (Cache.Gone)
        return Depot().AllocateShared(SizeClass);
    HandOverAtThreadExit();
    if (TkpChain chain = Depot().Take(SizeClass); chain.Count > 0) {
        Cache.Free[SizeClass] = chain;
        return Cache.Free[SizeClass].Pop();
    }
    return Cache.Chunk.Cut(SizeClass);
}

} // namespace

void* AllocateObjectMemory(size_t Size) {
    if (Size > kLargestSmallBlock)
        return ::operator new(Size);
    const size_t sizeClass = SizeClassOf(Size);
    TkpThreadCache& cache = tCache;
    if (cache.Free[sizeClass].Count > 0)
        return cache.Free[sizeClass].Pop();
    return AllocateSlow(cache, sizeClass);
}

void ReleaseObjectMemory(void* Block, size_t Size) noexcept {
    if (!Block)
        return;
    if (Size > kLargestSmallBlock) {
        ::operator delete(Block);
        return;
    }
    const size_t sizeClass = SizeClassOf(Size);
    TkpThreadCache& cache = tCache;
    if (cache.Gone) {
        Depot().ReleaseShared(sizeClass, Block);
        return;
    }
    TkpChain& list = cache.Free[sizeClass];
    list.Push(Block);
    if (list.Count == 1)
        HandOverAtThreadExit(); // a thread may free without ever allocating
    else if (list.Count > kKeptPerThread)
        Depot().Put(sizeClass, list.SplitOff(kBatch));
}
