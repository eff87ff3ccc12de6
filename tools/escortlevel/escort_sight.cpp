#include "tools/escortlevel/escort_sight.h"
#include "ai/navigation/spatial_graph.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

constexpr int kSectors = 1024;  // sectors of direction round the eye
constexpr float kBeside = 0.5f; // metres beside a node of the generator's side targets
constexpr float kTurn = 4.0f;   // a whole turn in PseudoAngle's units

// An angle's stand-in, cheaper than atan2 and in the same order round the eye: 0 along
// +x, 1 along +z, 2 along -x, 3 along -z, growing counter-clockwise up to 4.
float PseudoAngle(float dx, float dz)
{
    if (dz >= 0.0f)
        return dx >= 0.0f ? dz / (dx + dz) : 1.0f - dx / (dz - dx);
    return dx < 0.0f ? 2.0f - dz / (-dx - dz) : 3.0f + dx / (dx - dz);
}

// Horizontal distance from p to the box (0 inside or on it).
float DistanceToBox(const CVec3& p, const CVec3& min, const CVec3& max)
{
    const float dx = std::max({min.x - p.x, 0.0f, p.x - max.x});
    const float dz = std::max({min.z - p.z, 0.0f, p.z - max.z});
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

CEscortSight::CEscortSight(const CEscortLevel& level)
    : m_min(level.boxMin), m_max(level.boxMax), m_sectors(size_t(kSectors))
{
    // The area's edges hide what lies past them, as they do in the host's world.
    EscortLevelEdgeBoxes(level, m_min, m_max);
}

int CEscortSight::Sector(float dx, float dz) const
{
    return std::min(kSectors - 1, int(PseudoAngle(dx, dz) * (float(kSectors) / kTurn)));
}

void CEscortSight::LookFrom(const CVec3& eye)
{
    m_eye = eye;
    for (auto& sector : m_sectors)
        sector.clear();
    for (size_t b = 0; b < m_min.size(); ++b) {
        const Entry entry{DistanceToBox(eye, m_min[b], m_max[b]), int32_t(b)};
        if (entry.nearest <= 0.0f) {
            // An eye in or on a box: the box stands in every direction.
            for (auto& sector : m_sectors)
                sector.push_back(entry);
            continue;
        }
        // Seen from outside, the box spans less than half a turn between two corners:
        // the corners' directions measured from its middle's give the span.
        const CVec3 middle = (m_min[b] + m_max[b]) * 0.5f;
        const float centre = PseudoAngle(middle.x - eye.x, middle.z - eye.z);
        float lo = 0.0f, hi = 0.0f;
        for (const float x : {m_min[b].x, m_max[b].x})
            for (const float z : {m_min[b].z, m_max[b].z}) {
                float d = PseudoAngle(x - eye.x, z - eye.z) - centre;
                d = d >= 0.5f * kTurn ? d - kTurn : d < -0.5f * kTurn ? d + kTurn : d;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        // A sector more on each side: a line along the span's edge is tested too.
        const float scale = float(kSectors) / kTurn;
        const int first = int(std::floor((centre + lo) * scale)) - 1;
        const int last = std::min(first + kSectors - 1, int(std::floor((centre + hi) * scale)) + 1);
        for (int s = first; s <= last; ++s)
            m_sectors[size_t((s % kSectors + kSectors) % kSectors)].push_back(entry);
    }
    for (auto& sector : m_sectors)
        std::sort(sector.begin(), sector.end(), [](const Entry& a, const Entry& b) {
            return a.nearest < b.nearest || (a.nearest == b.nearest && a.box < b.box);
        });
}

bool CEscortSight::Sees(const CVec3& p) const
{
    const float dx = p.x - m_eye.x, dz = p.z - m_eye.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length == 0.0f) // only a box the eye stands in hides the eye's own spot
        return m_sectors[0].empty() || m_sectors[0].front().nearest > 0.0f;
    for (const Entry& e : m_sectors[size_t(Sector(dx, dz))]) {
        // A box no nearer than the line is long can only graze its end.
        if (e.nearest >= length)
            break;
        if (EscortBoxBlocks(m_min[size_t(e.box)], m_max[size_t(e.box)], m_eye, p, 0.0f))
            return false;
    }
    return true;
}

void CEscortSight::SeenFromNode(const CSpatialGraph& graph, int32_t i, std::vector<uint8_t>& seen)
{
    seen.assign(size_t(graph.GetNodeArraySize()), 0);
    const CGraphNode* from = graph.GetNode(i);
    if (from == nullptr)
        return;
    const CVec3 eye = from->GetPosition();
    LookFrom(eye);
    for (int32_t j = 0; j < graph.GetNodeArraySize(); ++j) {
        const CGraphNode* node = graph.GetNode(j);
        if (j == i || node == nullptr)
            continue;
        const CVec3 p = node->GetPosition();
        const float dx = p.x - eye.x, dz = p.z - eye.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        bool sees = Sees(p);
        if (!sees && length > 0.0f) {
            const CVec3 beside(-dz * kBeside / length, 0.0f, dx * kBeside / length);
            sees = Sees(p + beside) || Sees(p - beside);
        }
        seen[size_t(j)] = sees ? 1 : 0;
    }
}

} // namespace Zelk
