/*
 * Prices arcs for a path search and refuses those that press closer to a body, whose middle and
 * radius SetBody supplies before ComputeCost is asked.
 */
#include "ai/behaviours/keep_off_constraint.h"

#include "ai/behaviours/escort_floor.h"
#include "ai/navigation/spatial_graph.h"

#include <cmath>

namespace Zelk {

namespace {

CConstraint* CreateKeepOffBody()
{
    return new CConstraintKeepOffBody();
}

const CConstraintClassRecord& s_record = CConstraintKeepOffBody::Record();

} // namespace

const CConstraintClassRecord& CConstraintKeepOffBody::Record()
{
    static CConstraintClassRecord record("CConstraintKeepOffBody", &CreateKeepOffBody,
                                         &CConstraint::BaseRecord());
    return record;
}

const CClassRecord* CConstraintKeepOffBody::GetClassRecord() const
{
    return &s_record;
}

void CConstraintKeepOffBody::SetBody(const CVec3& middle, float radius)
{
    m_middle = middle;
    m_radius = radius;
}

bool CConstraintKeepOffBody::ComputeCost(void* /*user*/, CGraphArc* arc, float* cost)
{
    const CVec3& from = arc->GetFrom()->GetPosition();
    const float nearest = DistanceToSegment(m_middle, from, arc->GetTo()->GetPosition());
    // Both tests are strict. With radius 1, an arc starting 3 away and passing at 0.4 is refused,
    // while one starting at 0.5 and leading away is nearest at its own start and passes.
    if (nearest < m_radius && nearest < std::sqrt((from - m_middle).SquaredLengthXZ()))
        return false;
    *cost = arc->GetLength();
    return true;
}

} // namespace Zelk
