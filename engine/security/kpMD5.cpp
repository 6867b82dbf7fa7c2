/*
 * Computes MD5 digests incrementally. Update fills FBuffer with partial input and passes each
 * complete 64-byte block to Transform, which mixes the block into the four-word FState. Finish
 * feeds the length padding through Update, writes the state out least significant byte first, and
 * then calls Init so the object can be reused. FLength counts every byte given to Update, and
 * FLength modulo 64 is how much of FBuffer is filled, so Init must run before the first Update;
 * the constructor calls it.
 */
#include "kpMD5.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 64> SineTable = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts, four per round.
constexpr std::array<uint32_t, 16> Shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// N is always taken from Shifts, whose values lie between 4 and 23, so the right shift by 32 - N
// never reaches 32.
inline uint32_t RotateLeft(uint32_t X, uint32_t N) {
    return (X << N) | (X >> (32 - N));
}

} // namespace

void TkpMD5::Init() {
    FState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    FLength = 0;
}

void TkpMD5::Transform(const uint8_t* Block) {
    // Each block is read as sixteen little-endian words, whatever the byte order of the host.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(Block[4 * i]) | uint32_t(Block[4 * i + 1]) << 8 | uint32_t(Block[4 * i + 2]) << 16 |
               uint32_t(Block[4 * i + 3]) << 24;

    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t k;
        // i / 16 picks the round, and each round has its own mixing function and its own order of
        // message words. For example, step 17 falls in round 1 and reads word (5 * 17 + 1) % 16 =
        // 6.
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        // The rotation is chosen by round and step, as round * 4 + i % 4. Step 17 uses Shifts[5],
        // which is 9.
        const uint32_t rotated = RotateLeft(a + f + SineTable[i] + x[k], Shifts[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The result of the block is added to the state it started from, not stored in its place.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
}

void TkpMD5::Update(const void* Data, size_t Count) {
    auto bytes = static_cast<const uint8_t*>(Data);
    // This is how much of FBuffer earlier calls filled, read before FLength takes in this call.
    size_t used = static_cast<size_t>(FLength % 64);
    FLength += Count;
    if (used > 0) {
        const size_t take = std::min(Count, 64 - used);
        std::memcpy(FBuffer.data() + used, bytes, take);
        bytes += take;
        Count -= take;
        used += take;
        // The input did not complete a block, so it waits in FBuffer for the next call.
        if (used < 64)
            return;
        Transform(FBuffer.data());
    }
    // Whole blocks are hashed straight from the caller's data without being copied.
    for (; Count >= 64; bytes += 64, Count -= 64)
        Transform(bytes);
    if (Count > 0)
        std::memcpy(FBuffer.data(), bytes, Count);
}

std::string TkpMD5::Finish() {
    // Taken before the padding goes through Update, which raises FLength.
    const uint64_t bitLength = FLength * 8;
    // A single 1 bit, zeros up to 56 bytes modulo 64, then the bit length least significant byte first.
    uint8_t padding[72] = {0x80};
    const size_t used = static_cast<size_t>(FLength % 64);
    // With 10 bytes pending, 46 padding bytes plus 8 length bytes complete one block. With 60
    // pending, 60 plus 8 bytes fill this block and the next, so padding never exceeds the 72-byte
    // array.
    const size_t padLength = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; ++i)
        padding[padLength + i] = static_cast<uint8_t>(bitLength >> (8 * i));
    Update(padding, padLength + 8);

    std::string digest(DigestSize, '\0');
    for (size_t i = 0; i < DigestSize; ++i)
        digest[i] = static_cast<char>(FState[i / 4] >> (8 * (i % 4)));
    // Resets the object, so a further Update starts a new digest.
    Init();
    return digest;
}

std::string TkpMD5::Digest(std::string_view Bytes) {
    TkpMD5 md5;
    md5.Update(Bytes);
    return md5.Finish();
}
