/*
 * Carries the solved load, settling count and point impulses of contacts from one step to the
 * next. The store empties the buckets and refills the entries from the solved contacts; the lookup
 * finds them again through the same order-independent key and picks the entry with the best
 * aligned normal. In a step the lookup therefore has to run before the store, which wipes what the
 * lookup reads. Both skip islands at rest, so an entry not stored again is gone after one store.
 */
#include "physics/core/pipeline/contactcache.h"

#include "physics/core/contact/contact.h"
#include "physics/core/object/object.h"
#include "physics/core/pipeline/partition.h"
#include "physics/core/utils/memory.h"
#include "physics/core/utils/vec3.h"

using namespace olp;

namespace {

// Only the low 16 bits of an id count, and an absent object or a selector from 0xFFFF up gives
// 0xFFFF. Different ends can share a value; that is harmless because it only orders and hashes,
// while SameEnds compares the pointers themselves.
uint32_t EndId(const void* object, uint32_t selector)
{
    if (object == nullptr || selector >= 0xFFFF) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(static_cast<const OlpObj*>(object)->id);
}

/// True when end 1 orders before end 2 (by id, then selector, then address).
bool Before(const void* o1, uint32_t s1, const void* o2, uint32_t s2)
{
    uint32_t id1 = EndId(o1, s1);
    uint32_t id2 = EndId(o2, s2);
    if (id1 != id2) {
        return id1 < id2;
    }
    if (s1 != s2) {
        return s1 < s2;
    }
    // Equal ends must count as ordered: with a strict comparison the key function would swap two
    // identical ends forever.
    return reinterpret_cast<uintptr_t>(o1) <= reinterpret_cast<uintptr_t>(o2);
}

/// 1 when the entry has the contact's ends in its order, -1 when swapped
/// (its normal then points the other way), 0 for another pair.
float SameEnds(const OlpContactCacheEntry& e, const OlpContact& c)
{
    if (e.objectA == c.objectA && e.selectorA == c.partA && e.objectB == c.objectB &&
        e.selectorB == c.partB) {
        return 1.0f;
    }
    if (e.objectA == c.objectB && e.selectorA == c.partB && e.objectB == c.objectA &&
        e.selectorB == c.partA) {
        return -1.0f;
    }
    return 0.0f;
}

} // namespace

float OlpContactSolvedLoad(const OlpContact* contact, const OlpContactImpulse* impulse)
{
    // The normal points from B towards A, so the impulse on B is negated. With normal (0, 1, 0),
    // an impulse of (0, 5, 0) on A or (0, -5, 0) on B both give a load of 5.
    const float load = OlpPartitionActiveEnd(contact->objectA, contact->partA)
                           ? Dot(contact->normal, impulse->onA)
                           : -Dot(contact->normal, impulse->onB);
    return load > 0.0f ? load : 0.0f; // also NaN
}

uint32_t OlpContactCacheBuckets(uint32_t capacity)
{
    uint32_t buckets = 1;
    // Halving the capacity rather than doubling the bucket count in the test keeps it from
    // overflowing. Capacity 100 stops at 64, since 64 is above 50. A power of two lets a mask pick
    // the bucket.
    while (buckets <= capacity / 2) {
        buckets *= 2;
    }
    return buckets;
}

size_t OlpContactCacheSize(uint32_t capacity)
{
    // The last 16 bytes cover the gap when the cursor does not start on a 16-byte boundary.
    return Round16(sizeof(OlpContactCacheEntry) * size_t{capacity}) +
           Round16(sizeof(OlpContactCacheEntry*) * OlpContactCacheBuckets(capacity)) + 16;
}

OlpContactCache* OlpContactCacheInit(OlpContactCache* cache, uint8_t** cursor, uint32_t capacity)
{
    cache->capacity = capacity;
    cache->bucketCount = OlpContactCacheBuckets(capacity);
    cache->entries = Take<OlpContactCacheEntry>(cursor, capacity);
    cache->buckets = Take<OlpContactCacheEntry*>(cursor, cache->bucketCount);
    // The entries stay uninitialised: with no bucket pointing at them they cannot be reached
    // before a store writes them. The point tolerance is not set here, though the lookup uses it.
    cache->used = 0;
    for (uint32_t i = 0; i < cache->bucketCount; ++i) {
        cache->buckets[i] = nullptr;
    }
    return cache;
}

uint32_t OlpContactCacheKey(const void* objectA, uint32_t selectorA, const void* objectB, uint32_t selectorB)
{
    // Swaps at most once, as the reversed ends are then in order.
    if (!Before(objectA, selectorA, objectB, selectorB)) {
        return OlpContactCacheKey(objectB, selectorB, objectA, selectorA);
    }
    // Ids 1 and 2 with selectors 0 give a = 32, b = 64 and the key 32 * 16381 + 64 = 524256.
    // Selectors of 32 and more overlap the next id, and the sum may wrap; both only cost longer
    // chains.
    uint32_t a = EndId(objectA, selectorA) * 32u + (selectorA & 0xFFFF);
    uint32_t b = EndId(objectB, selectorB) * 32u + (selectorB & 0xFFFF);
    return a * 16381u + b;
}

void OlpContactCacheLookup(OlpContactCache* cache, const OlpIslandList* islands,
                           const OlpContact* contactBase, OlpContactWarm* warm)
{
    for (uint32_t i = 0; i < islands->count; ++i) {
        const OlpIsland& island = islands->islands[i];
        if ((island.flags & kOlpIslandAtRest) != 0) {
            continue;
        }
        for (OlpContact* c = island.firstContact; c != nullptr; c = c->listLink) {
            c->load = 0.0f;
            c->settling = 0;
            uint32_t key = OlpContactCacheKey(c->objectA, c->partA, c->objectB, c->partB);
            float best = -3.4028235e38f;
            const OlpContactCacheEntry* found = nullptr;
            float foundOrder = 1.0f;
            for (const OlpContactCacheEntry* e = cache->buckets[key & (cache->bucketCount - 1)]; e != nullptr;
                 e = e->next) {
                float order = SameEnds(*e, *c);
                if (order == 0.0f) {
                    continue;
                }
                // For swapped ends the stored normal is flipped first: (0, 1, 0) against (0, -1,
                // 0) has the dot product -1, times -1 gives 1, a full match.
                float along = order * Dot(e->normal, c->normal);
                if (along > best) {
                    best = along;
                    c->load = e->load;
                    found = e;
                    foundOrder = order;
                }
            }
            // The contact's position in the array selects its block, so the chained contacts must
            // all lie in the array at contactBase.
            OlpContactWarm& start = warm[c - contactBase];
            if (found != nullptr) {
                c->settling = found->settling > 0 ? static_cast<uint16_t>(found->settling - 1) : 0;
                OlpContactWarmMatch(&found->warm, found->points, found->pointCount, foundOrder, c,
                                    cache->pointTolerance, &start);
            } else {
                start = {};
            }
        }
    }
}

void OlpContactCacheStore(OlpContactCache* cache, const OlpIslandList* islands, const OlpContact* contactBase,
                          const OlpContactImpulse* impulses, const OlpContactWarm* warm)
{
    for (uint32_t i = 0; i < cache->bucketCount; ++i) {
        cache->buckets[i] = nullptr;
    }
    cache->used = 0;
    for (uint32_t i = 0; i < islands->count; ++i) {
        const OlpIsland& island = islands->islands[i];
        if ((island.flags & kOlpIslandAtRest) != 0) {
            continue;
        }
        // Once the entries run out, the remaining contacts are not stored and find nothing at the
        // next lookup.
        for (const OlpContact* c = island.firstContact; c != nullptr && cache->used < cache->capacity;
             c = c->listLink) {
            OlpContactCacheEntry& e = cache->entries[cache->used++];
            e.objectA = c->objectA;
            e.selectorA = c->partA;
            e.objectB = c->objectB;
            e.selectorB = c->partB;
            e.normal = c->normal;
            e.load = OlpContactSolvedLoad(c, &impulses[c - contactBase]);
            e.settling = c->settling;
            e.pointCount = c->count < kOlpContactMaxPoints ? c->count : kOlpContactMaxPoints;
            for (uint32_t k = 0; k < e.pointCount; ++k) {
                e.points[k] = c->points[k].position;
            }
            e.warm = warm[c - contactBase];
            uint32_t key = OlpContactCacheKey(c->objectA, c->partA, c->objectB, c->partB);
            OlpContactCacheEntry** bucket = &cache->buckets[key & (cache->bucketCount - 1)];
            // New entries go to the head of the chain. As the lookup replaces its choice only for
            // a strictly better normal, the entry stored last wins a tie.
            e.next = *bucket;
            *bucket = &e;
        }
    }
}
