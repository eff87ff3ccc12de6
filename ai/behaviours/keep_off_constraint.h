// A path constraint that keeps a searcher off a body standing in the way: an escort whose
// point lies beyond a VIP standing in an aisle too narrow to pass it walks round the
// shelves rather than press on the VIP.
#pragma once
#include "ai/navigation/constraint.h"

namespace Zelk {

// Cost = the arc's length; an arc that comes nearer the body's middle than the radius, and
// nearer than where it starts, is refused (one that starts by the body and leads away is not).
class CConstraintKeepOffBody : public CConstraint
{
  public:
    static const CConstraintClassRecord& Record();
    const CClassRecord* GetClassRecord() const override;
    bool ComputeCost(void* user, CGraphArc* arc, float* cost) override;
    void SetBody(const CVec3& middle, float radius);

  private:
    CVec3 m_middle;
    float m_radius = 0.0f;
};

} // namespace Zelk
