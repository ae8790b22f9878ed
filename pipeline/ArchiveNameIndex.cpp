#include "pipeline/ArchiveNameIndex.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <random>

namespace Downloader {
namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fresh 64-bit seed: a process-wide secret drawn once from the system's random source, and a
// counter, so that no two indexes (nor two builds of one index) share a key.
uint64_t FreshSeed() {
    static const uint64_t secret = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<uint64_t> counter{0};
    uint64_t state =
        secret ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0xD6E8FEB86659FD93ull);
    return SplitMix(state);
}

constexpr uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void Round() {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }
    void Absorb(uint64_t m) {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
};

// SipHash-1-3 of `text` under the 128-bit key (k0, k1).
uint64_t SipHash13(uint64_t k0, uint64_t k1, std::string_view text) {
    SipState s{k0 ^ 0x736F6D6570736575ull, k1 ^ 0x646F72616E646F6Dull, k0 ^ 0x6C7967656E657261ull,
               k1 ^ 0x7465646279746573ull};
    const size_t whole = text.size() & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&m, text.data() + i, 8);
        } else {
            for (size_t b = 0; b < 8; ++b)
                m |= uint64_t{static_cast<unsigned char>(text[i + b])} << (8 * b);
        }
        s.Absorb(m);
    }
    uint64_t last = uint64_t{text.size() & 0xFF} << 56;
    for (size_t i = whole; i < text.size(); ++i)
        last |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - whole));
    s.Absorb(last);
    s.v2 ^= 0xFF;
    s.Round();
    s.Round();
    s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

ArchiveNameIndex::ArchiveNameIndex(const std::vector<AssetsBundleMD5>& entries)
    : _entries(entries.data()),
      _count(entries.size()),
      _slots(std::bit_ceil(entries.size() * 2 + 2)),
      _mask(_slots.size() - 1),
      _key0(FreshSeed()),
      _key1(FreshSeed()) {
    _inserted.reserve(entries.size());
}

ArchiveNameIndex::ArchiveNameIndex(const std::vector<std::string>& names)
    : _names(names.data()),
      _count(names.size()),
      _slots(std::bit_ceil(names.size() * 2 + 2)),
      _mask(_slots.size() - 1),
      _key0(FreshSeed()),
      _key1(FreshSeed()) {
    _inserted.reserve(names.size());
}

uint64_t ArchiveNameIndex::Hash(std::string_view key) const { return SipHash13(_key0, _key1, key); }

long ArchiveNameIndex::Insert(size_t i) { return InsertHashed(i, Hash(Key(i))); }

std::optional<std::pair<size_t, size_t>> ArchiveNameIndex::InsertAll() {
    return InsertInOrder(true);
}

void ArchiveNameIndex::InsertEach() { (void)InsertInOrder(false); }

std::optional<std::pair<size_t, size_t>> ArchiveNameIndex::InsertInOrder(bool stopAtRepeat) {
    // The slot of an entry is a cache miss in a large index: the hashes of the next entries are
    // computed ahead and their slots fetched while the current one is placed.
    constexpr size_t Ahead = 8;
    const size_t count = _count;
    uint64_t hashes[Ahead] = {};
    size_t seenRebuilds = _rebuilds;
    auto ahead = [&](size_t n) {
        hashes[n % Ahead] = Hash(Key(n));
        __builtin_prefetch(&_slots[hashes[n % Ahead] & _mask]);
    };
    for (size_t n = 0; n < count && n < Ahead; ++n) ahead(n);
    for (size_t i = 0; i < count; ++i) {
        if (_rebuilds != seenRebuilds) {  // a new seed: the hashes ahead are stale
            seenRebuilds = _rebuilds;
            for (size_t n = i; n < count && n < i + Ahead; ++n) ahead(n);
        }
        const uint64_t hash = hashes[i % Ahead];
        if (i + Ahead < count) ahead(i + Ahead);
        if (const long earlier = InsertHashed(i, hash); earlier >= 0 && stopAtRepeat)
            return std::pair{i, static_cast<size_t>(earlier)};
    }
    return std::nullopt;
}

long ArchiveNameIndex::InsertHashed(size_t i, uint64_t hash) {
    const std::string_view key = Key(i);
    for (;;) {
        // One probe run finds an earlier entry of the key or the free slot.
        const auto tag = static_cast<uint32_t>(hash >> 32);
        size_t slot = hash & _mask;
        for (size_t probe = 0; probe < MaxProbes; ++probe, slot = (slot + 1) & _mask) {
            Slot& at = _slots[slot];
            if (at.entry == 0) {
                at = {static_cast<uint32_t>(i + 1), tag};
                _inserted.push_back(static_cast<uint32_t>(i));
                if (probe + 1 > _longestProbe) _longestProbe = probe + 1;
                return -1;
            }
            if (at.tag == tag && Key(at.entry - 1) == key) return static_cast<long>(at.entry - 1);
        }
        Rebuild();  // the key is absent: no entry lies further than MaxProbes from its home
        hash = Hash(key);
    }
}

long ArchiveNameIndex::Position(std::string_view key) const {
    const uint64_t hash = Hash(key);
    const auto tag = static_cast<uint32_t>(hash >> 32);
    size_t slot = hash & _mask;
    // Placing never leaves an entry further than MaxProbes from its home slot.
    for (size_t probe = 0; probe < MaxProbes; ++probe, slot = (slot + 1) & _mask) {
        const Slot& at = _slots[slot];
        if (at.entry == 0) return -1;
        if (at.tag == tag && Key(at.entry - 1) == key) return static_cast<long>(at.entry - 1);
    }
    return -1;
}

const AssetsBundleMD5* ArchiveNameIndex::Find(std::string_view key) const {
    if (!_entries) return nullptr;
    const long at = Position(key);
    return at < 0 ? nullptr : &_entries[at];
}

bool ArchiveNameIndex::Place(size_t i) {
    const uint64_t hash = Hash(Key(i));
    size_t slot = hash & _mask;
    for (size_t probe = 0; probe < MaxProbes; ++probe, slot = (slot + 1) & _mask) {
        if (_slots[slot].entry == 0) {
            _slots[slot] = {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(hash >> 32)};
            if (probe + 1 > _longestProbe) _longestProbe = probe + 1;
            return true;
        }
    }
    return false;
}

void ArchiveNameIndex::Rebuild() {
    // Only a seed that a server learnt, or odds far below one in a trillion, get here. A new
    // seed and more room make a long run at the same place impossible to repeat on purpose.
    for (;;) {
        ++_rebuilds;
        _key0 = FreshSeed();
        _key1 = FreshSeed();
        _slots.assign(_slots.size() * 2, Slot{});
        _mask = _slots.size() - 1;
        _longestProbe = 0;
        bool placed = true;
        for (size_t n = 0; placed && n < _inserted.size(); ++n) placed = Place(_inserted[n]);
        if (placed) return;
    }
}

}  // namespace Downloader
