/*
 * Backs the host's function table with a small simulated world. Fill publishes the static
 * callbacks and makes its object the active one; the drawing, memory-count and query callbacks
 * then reach their state through that pointer, while the clock receives its object as clockUser.
 * The spatial queries share Intersect, which finds the nearest entry along a segment as a
 * fraction, and differ in whether the ground counts and how far the boxes are grown. The
 * allocation limit is kept outside the objects, so it outlasts a single host.
 */
#include "ai/testhost/testhost.h"

#include <cmath>
#include <cstdlib>

namespace Zelk {

namespace {

CTestHost* g_active = nullptr;
// Blocks every test host may still hand out (LimitAllocations); -1: no limit.
long g_allocationsLeft = -1;

CVec3 ToVec(const float* p)
{
    return CVec3(p[0], p[1], p[2]);
}

} // namespace

CTestHost::CTestHost() = default;

CTestHost::~CTestHost()
{
    // Destroying a host that is no longer active must not disconnect the one that replaced it.
    if (g_active == this) {
        g_active = nullptr;
    }
}

CTestHost* CTestHost::Active()
{
    return g_active;
}

void CTestHost::Fill(AiHostInterface& host, uint32_t maxEntities)
{
    g_active = this;
    // Resetting first means that a word not assigned below does not keep what the caller had in
    // it.
    host = AiHostInterface{};
    host.maxEntities = maxEntities;
    host.allocate = &Allocate;
    host.reallocate = &Reallocate;
    host.free = &Free;
    host.allocatorTableCapacity = 10;
    host.clock = &Clock;
    host.clockUser = this;
    host.rayCast = &RayCast;
    host.segmentTest = &SegmentTest;
    host.sweptTest = &SweptTest;
    host.drawLine = &DrawLine;
    host.drawPoint = &DrawPoint;
    host.fileOpen = &TestFileOpen;
    host.fileClose = &TestFileClose;
    host.fileEof = &TestFileEof;
    host.fileReadLine = &TestFileReadLine;
    host.fileWrite = &TestFileWrite;
    host.fileRead = &TestFileRead;
    host.fileSeek = &TestFileSeek;
}

void CTestHost::SetGround(float height)
{
    m_hasGround = true;
    m_ground = height;
}

void CTestHost::AddBox(const CVec3& min, const CVec3& max)
{
    m_boxes.push_back(CTestBox{min, max});
}

void CTestHost::ClearDrawing()
{
    m_lines.clear();
    m_points.clear();
}

bool CTestHost::Intersect(const CVec3& from, const CVec3& to, bool withGround, float inflate, float* fraction,
                          CVec3* normal) const
{
    CVec3 d = to - from;
    bool hit = false;
    // Lies above the fraction range 0..1, so the first box hit passes t < best.
    float best = 2.0f;
    CVec3 bestNormal;
    if (withGround && m_hasGround) {
        float a = from.y - m_ground, b = to.y - m_ground;
        // Ending on the plane counts as a hit, starting on it does not. From y = 1 to y = -1 over
        // ground 0, a is 1 and b is -1, so the fraction is 1 / 2 and the normal points up, to the
        // side the segment came from.
        if ((a > 0.0f && b <= 0.0f) || (a < 0.0f && b >= 0.0f)) {
            best = a / (a - b);
            bestNormal = CVec3(0.0f, a > 0.0f ? 1.0f : -1.0f, 0.0f);
            hit = true;
        }
    }
    // Growing the boxes lets a plain segment stand in for a body with a radius; the grown corners
    // stay square.
    CVec3 grow(inflate, inflate, inflate);
    for (const CTestBox& box : m_boxes) {
        float t;
        CVec3 n;
        if (SegmentEntersBox(from, d, box.min - grow, box.max + grow, &t, &n) && t < best) {
            best = t;
            bestNormal = n;
            hit = true;
        }
    }
    // On a miss the outputs are left untouched, so callers must test the result before reading
    // them.
    if (hit) {
        *fraction = best;
        *normal = bestNormal;
    }
    return hit;
}

void CTestHost::LimitAllocations(long blocks)
{
    g_allocationsLeft = blocks;
}

void* CTestHost::Allocate(std::size_t size)
{
    void* p = nullptr;
    // A limit of 0 refuses, a positive one counts down to 0, and -1 is left as it is and so does
    // not run out.
    if (g_allocationsLeft != 0) {
        // malloc(0) may return null, which would be counted as a refusal.
        p = std::malloc(size ? size : 1);
        g_allocationsLeft -= g_allocationsLeft > 0 ? 1 : 0;
    }
    if (Active()) {
        ++(p ? Active()->m_liveBlocks : Active()->m_refusedBlocks);
    }
    return p;
}

void* CTestHost::Reallocate(void* p, std::size_t size)
{
    return std::realloc(p, size);
}

void CTestHost::Free(void* p)
{
    if (p && Active()) {
        --Active()->m_liveBlocks;
    }
    std::free(p);
}

float CTestHost::Clock(void* user)
{
    auto* host = static_cast<CTestHost*>(user);
    float now = host->m_time;
    host->m_time += host->m_clockStep;
    ++host->m_clockReads;
    return now;
}

float CTestHost::RayCast(const float* from, const float* to, const void*, int flags, float length,
                         float* normal)
{
    // Cleared up front because the early returns below and a miss give no normal.
    normal[0] = normal[1] = normal[2] = 0.0f;
    CTestHost* host = Active();
    if (!host || host->m_rayUnavailable) {
        return -1.0f;
    }
    CVec3 a = ToVec(from), b = ToVec(to);
    float answer = 0.0f;
    // Asked before the zero-length check, so an override also sees rays whose ends coincide.
    if (host->m_rayOverride && host->m_rayOverride(a, b, flags, length, &answer)) {
        return answer;
    }
    if (a == b) {
        return 0.0f;
    }
    float t;
    CVec3 n;
    if (!host->Intersect(a, b, true, 0.0f, &t, &n)) {
        return length;
    }
    normal[0] = n.x;
    normal[1] = n.y;
    normal[2] = n.z;
    // Intersect gives a fraction and the caller expects a distance: 0.4 on a ray of length 10
    // becomes 4.
    return t * length;
}

int CTestHost::SegmentTest(const float* from, const float* to, const void*, int)
{
    CTestHost* host = Active();
    CVec3 a = ToVec(from), b = ToVec(to);
    float t;
    CVec3 n;
    // 1 means clear, which is also the answer without an active host or for a segment of no
    // length.
    return !host || a == b || !host->Intersect(a, b, true, 0.0f, &t, &n) ? 1 : 0;
}

int CTestHost::SweptTest(const float* from, const float* to, float radius, const void*, int)
{
    CTestHost* host = Active();
    CVec3 a = ToVec(from), b = ToVec(to);
    float t;
    CVec3 n;
    // Boxes grown by the radius; the ground does not stop a walking body.
    return !host || a == b || !host->Intersect(a, b, false, radius, &t, &n) ? 1 : 0;
}

int CTestHost::DrawLine(const float* p, const float* q, int red, int green, int blue)
{
    if (CTestHost* host = Active()) {
        host->m_lines.push_back(CTestLine{ToVec(p), ToVec(q), red, green, blue});
    }
    return 1;
}

int CTestHost::DrawPoint(const float* p, int red, int green, int blue)
{
    if (CTestHost* host = Active()) {
        host->m_points.push_back(CTestPoint{ToVec(p), red, green, blue});
    }
    return 1;
}

} // namespace Zelk
