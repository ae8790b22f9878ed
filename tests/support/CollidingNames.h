#pragma once
// Archive names crafted to collide in an index keyed by the standard library's unseeded string
// hash (libstdc++'s 64-bit _Hash_bytes, which is public and the same in every process), for the
// name index's test and the manifest benchmark.
//
// Each name is 16 printable bytes that are safe in a manifest (no '"', '\', '/' or space): a
// free first 8-byte block, and a second one solved for so that the hash state after both blocks
// is the same for every name. Both steps of the hash per block are invertible, so solving is a
// few multiplications; a solution is kept when its bytes are printable (about one in 3,600).
//
//   auto names = Testing::CollidingNames(2000);   // ~0.25 s
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Testing {
namespace Colliding {

// libstdc++'s _Hash_bytes for 16-byte keys, in its two invertible steps per 8-byte block.
constexpr uint64_t Mul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr uint64_t Seed = 0xc70f6907;
inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }
inline uint64_t Inverse(uint64_t odd) {  // of an odd number modulo 2^64, by Newton's iteration
    uint64_t x = odd;
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}
inline uint64_t Block(uint64_t data) { return ShiftMix(data * Mul) * Mul; }
inline uint64_t Unblock(uint64_t mixed) { return ShiftMix(mixed * Inverse(Mul)) * Inverse(Mul); }

inline bool Printable(uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(block >> (8 * i));
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\' || c == '/') return false;
    }
    return true;
}

}  // namespace Colliding

// `count` printable 16-byte names whose hash state after both blocks is the same.
inline std::vector<std::string> CollidingNames(size_t count) {
    const uint64_t start = Colliding::Seed ^ (16 * Colliding::Mul);
    auto afterFirst = [&](uint64_t first) {
        return (start ^ Colliding::Block(first)) * Colliding::Mul;
    };
    std::vector<std::string> names;
    uint64_t target = 0;
    for (uint64_t n = 0; names.size() < count; ++n) {
        uint64_t first = 0, rest = n;
        for (int i = 0; i < 8; ++i, rest /= 90) first |= uint64_t{'#' + rest % 90} << (8 * i);
        if (!Colliding::Printable(first)) continue;
        if (names.empty())
            target = (afterFirst(first) ^ Colliding::Block(0x6161616161616161)) * Colliding::Mul;
        const uint64_t second =
            Colliding::Unblock((target * Colliding::Inverse(Colliding::Mul)) ^ afterFirst(first));
        if (!Colliding::Printable(second)) continue;
        std::string name(16, '\0');
        std::memcpy(name.data(), &first, 8);
        std::memcpy(name.data() + 8, &second, 8);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace Testing
