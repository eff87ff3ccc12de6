// A path constraint that keeps a searcher off a body standing in the way: an escort whose
// point lies beyond a VIP standing in an aisle too narrow to pass it walks round the
// shelves rather than press on the VIP. It also prices bodies at rest that a walk had better
// pass round: the escorts at rest round a standing VIP.
#pragma once
#include "ai/navigation/constraint.h"

#include <vector>

namespace Zelk {

// Cost = the arc's length; an arc that comes nearer the body's middle than the radius, and
// nearer than where it starts, is refused (one that starts by the body and leads away is not).
// An arc that comes within the resting radius of a body at rest, and does not start within it,
// costs the detour more for each such body.
class CConstraintKeepOffBody : public CConstraint
{
  public:
    static const CConstraintClassRecord& Record();
    const CClassRecord* GetClassRecord() const override;
    bool ComputeCost(void* user, CGraphArc* arc, float* cost) override;
    void SetBody(const CVec3& middle, float radius);
    /// Forgets the bodies at rest and prices the ones added next.
    void ClearRestingBodies(float radius, float detour);
    void AddRestingBody(const CVec3& middle) { m_resting.push_back(middle); }

  private:
    CVec3 m_middle;
    float m_radius = 0.0f;
    std::vector<CVec3> m_resting;
    float m_restingRadius = 0.0f;
    float m_detour = 0.0f;
};

} // namespace Zelk
