/*
 * Gathers coloured line segments from collision volumes, contacts and joints, and draws them
 * together. AddContext walks a physics context with the callbacks below, which pass volumes to
 * AddVolume; that picks a drawing by type id and calls itself for the children of aggregates and
 * grids. Every path ends in AddSegment, which appends to m_vertices. Draw sends that list out in
 * batches and empties it, so whatever is to stay on screen must be gathered again before the next
 * Draw.
 */
#include "demo/physicsdebuglines.h"

#include <algorithm>
#include <cmath>

#include "framework/screenquad.h"
#include "framework/vectorops.h"
#include "graphics/core/matrix.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "physics/physics.h"
#include "physics/shapes.h"

namespace {

constexpr uint32_t kStaticColour = 0xFFC0C0C0;
constexpr uint32_t kAwakeColour = 0xFF40FF40;
constexpr uint32_t kSleepingColour = 0xFF4080FF;
constexpr uint32_t kInactiveColour = 0xFF808080;
constexpr uint32_t kContactColour = 0xFFFFFF00;
constexpr uint32_t kJointColour = 0xFFFF40FF;
// Indexed by axis number: x red, y green, z blue.
constexpr uint32_t kAxisColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
constexpr float kContactNormalLength = 0.25f;
constexpr float kContactCross = 0.05f;
constexpr float kJointAxisLength = 0.3f;
constexpr float kNullCross = 0.2f;
constexpr float kPlaneHalfSize = 10.0f;
constexpr int32_t kPlaneLines = 11;
constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullBack = 2;

struct ContextWalk
{
    CPhysicsDebugLines* lines;
    OlpMgr* manager;
};

OlpObj* AddObject(OlpObj* object, void* data)
{
    auto* walk = static_cast<ContextWalk*>(data);
    uint32_t colour = kInactiveColour;
    // Whether an object is awake is asked only once it is known to be active; all others keep the
    // inactive colour.
    if (OlpMgrIsObjectActive(walk->manager, object))
        colour = OlpMgrIsObjectAwake(walk->manager, object) ? kAwakeColour : kSleepingColour;
    for (uint16_t p = 0; p < object->partCount; ++p) {
        const OlpObjPart& part = object->parts[p];
        // A part with a dyn is drawn at that body's pose, any other at its sourceMatrix; if that
        // is null, the volume's own frame alone places it.
        const Matrix* pose = part.dyn != nullptr ? OlpDynGetPose(part.dyn) : part.sourceMatrix;
        if (part.volume != nullptr)
            walk->lines->AddVolume(part.volume, pose, colour);
    }
    return object;
}

int32_t AddStatic(OlpVolume* volume, void* data)
{
    // No matrix: the context's own volumes are placed by their own frames alone.
    static_cast<ContextWalk*>(data)->lines->AddVolume(volume, nullptr, kStaticColour);
    return 1;
}

OlpJoint* AddJoint(OlpJoint* joint, void* data)
{
    auto* walk = static_cast<ContextWalk*>(data);
    OlpJointAnchor anchors[2];
    // Each end gets its three axes in the axis colours. The line added after the loop joins the
    // two anchors, so it has no length while they coincide and grows as they drift apart.
    for (int32_t end = 0; end < 2; ++end) {
        OlpJointGetAnchor(joint, end, 1, &anchors[end]);
        for (int32_t axis = 0; axis < 3; ++axis)
            walk->lines->AddSegment(
                anchors[end].position,
                V3dAdd(anchors[end].position, V3dScaled(anchors[end].axes[axis], kJointAxisLength)),
                kAxisColours[axis]);
    }
    walk->lines->AddSegment(anchors[0].position, anchors[1].position, kJointColour);
    return joint;
}

} // namespace

void CPhysicsDebugLines::AddSegment(const V3d& a, const V3d& b, uint32_t colour)
{
    // Vertices go in by pairs, so the list's length stays even; the line list and the batches in
    // Draw depend on that.
    m_vertices.push_back({a.x, a.y, a.z, 0.0f, 0.0f, 0.0f, colour, 0.0f, 0.0f});
    m_vertices.push_back({b.x, b.y, b.z, 0.0f, 0.0f, 0.0f, colour, 0.0f, 0.0f});
}

// Both ends are moved into world space here, because Draw passes no matrix to the immediate mode.
void CPhysicsDebugLines::AddLocalSegment(const V3d& a, const V3d& b, const Matrix* frame, uint32_t colour)
{
    if (frame == nullptr) {
        AddSegment(a, b, colour);
        return;
    }
    V3d wa, wb;
    V3dTransformPoint(&wa, &a, frame);
    V3dTransformPoint(&wb, &b, frame);
    AddSegment(wa, wb, colour);
}

// Draws a circle as kRingSegments chords in the plane of u and v, which must be perpendicular unit
// vectors for it to be round. It starts at centre + u * radius; with 16 segments, step 4 is a
// quarter turn and lands on centre + v * radius, and step 16 closes the ring.
void CPhysicsDebugLines::AddRing(const V3d& centre, const V3d& u, const V3d& v, float radius,
                                 const Matrix* frame, uint32_t colour)
{
    V3d previous = V3dAdd(centre, V3dScaled(u, radius));
    for (int32_t i = 1; i <= kRingSegments; ++i) {
        const float angle = kTwoPi * float(i) / float(kRingSegments);
        const V3d next = V3dAdd(
            centre, V3dAdd(V3dScaled(u, radius * std::cos(angle)), V3dScaled(v, radius * std::sin(angle))));
        AddLocalSegment(previous, next, frame, colour);
        previous = next;
    }
}

void CPhysicsDebugLines::AddBox(const V3d& centre, const V3d& half, const Matrix* frame, uint32_t colour)
{
    const float h[3] = {half.x, half.y, half.z};
    for (int32_t edge = 0; edge < 12; ++edge) {
        // Four edges along each axis, at the four sign pairs of the other two.
        const int32_t axis = edge / 4, second = (axis + 1) % 3, third = (axis + 2) % 3;
        float a[3], b[3];
        a[axis] = -h[axis];
        b[axis] = h[axis];
        // The low two bits run through all four sign pairs for each axis. Edge 5 has axis 1 (y),
        // second 2 (z) and third 0 (x): bit 0 is set, so it lies at +half.z, and bit 1 is clear,
        // so at -half.x.
        a[second] = b[second] = (edge & 1) ? h[second] : -h[second];
        a[third] = b[third] = (edge & 2) ? h[third] : -h[third];
        AddLocalSegment(V3dAdd(centre, {a[0], a[1], a[2]}), V3dAdd(centre, {b[0], b[1], b[2]}), frame,
                        colour);
    }
}

// Asks the list's own query for the triangles inside the volume's bounding box. The matrix goes
// into the query, so the triangles found are added as they come, with no frame applied here.
void CPhysicsDebugLines::AddTriangleList(const OlpVolume* volume, const Matrix* matrix, uint32_t colour)
{
    OlpBBox box;
    OlpTrilistCallback query = OlpTrilistGetCallback(volume);
    if (query == nullptr || OlpVolumeGetBBox(volume, matrix, 0, &box) == nullptr)
        return;
    // A member buffer, so its memory is reused from one list to the next. It must have its full
    // size before its address goes into the query.
    m_triangles.resize(kTrilistTriangles);
    OlpTrilistQuery found{m_triangles.data(), 0, kTrilistTriangles, 0, nullptr};
    if (query(volume, matrix, &box, 0, &found) == nullptr)
        return;
    // Bounded by the buffer's size too, whatever count the query reports.
    for (uint32_t i = 0; i < std::min(found.count, kTrilistTriangles); ++i) {
        const OlpTriangleData& t = m_triangles[i];
        AddSegment(t.a, t.b, colour);
        AddSegment(t.b, t.c, colour);
        AddSegment(t.c, t.a, colour);
    }
}

// Shapes are written in the volume's local space and carried out by frame, which joins the
// volume's own frame with the caller's matrix. Children receive that frame as their matrix, so
// nested placements add up. A null volume or one without a descriptor draws nothing.
void CPhysicsDebugLines::AddVolume(const OlpVolume* volume, const Matrix* matrix, uint32_t colour)
{
    if (volume == nullptr || volume->descriptor == nullptr)
        return;
    Matrix storage;
    // The result may point into storage, which therefore has to live as long as frame is used.
    const Matrix* frame = OlpVolumeEffectiveFrame(volume, matrix, &storage);
    const V3d o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    switch (volume->descriptor->typeId) {
    case kOlpTypeNull:
        AddLocalSegment(V3dScaled(x, -kNullCross), V3dScaled(x, kNullCross), frame, colour);
        AddLocalSegment(V3dScaled(y, -kNullCross), V3dScaled(y, kNullCross), frame, colour);
        AddLocalSegment(V3dScaled(z, -kNullCross), V3dScaled(z, kNullCross), frame, colour);
        break;
    case kOlpTypePlane: {
        // The plane's normal is its local z: a patch of its x-y plane and the normal.
        const float step = 2.0f * kPlaneHalfSize / float(kPlaneLines - 1);
        // With 11 lines over 20 units the step is 2: c runs -10, -8 and so on to 10, each value
        // giving one line along y and one along x.
        for (int32_t i = 0; i < kPlaneLines; ++i) {
            const float c = -kPlaneHalfSize + step * float(i);
            AddLocalSegment({c, -kPlaneHalfSize, 0}, {c, kPlaneHalfSize, 0}, frame, colour);
            AddLocalSegment({-kPlaneHalfSize, c, 0}, {kPlaneHalfSize, c, 0}, frame, colour);
        }
        AddLocalSegment(o, z, frame, colour);
        break;
    }
    case kOlpTypeSphere: {
        const float r = OlpSphereGetRadius(volume);
        AddRing(o, x, y, r, frame, colour);
        AddRing(o, y, z, r, frame, colour);
        AddRing(o, z, x, r, frame, colour);
        break;
    }
    case kOlpTypeCapsule:
    case kOlpTypeCylinder: {
        // Both stand along their local z.
        const bool capsule = volume->descriptor->typeId == kOlpTypeCapsule;
        // A capsule keeps its radius in the volume's margin; a cylinder has a radius of its own.
        const float r = capsule ? volume->margin : OlpCylinderGetRadius(volume);
        const float h = capsule ? OlpCapsuleGetHalfHeight(volume) : OlpCylinderGetHalfHeight(volume);
        const V3d top = V3dScaled(z, h), bottom = V3dScaled(z, -h);
        AddRing(top, x, y, r, frame, colour);
        AddRing(bottom, x, y, r, frame, colour);
        // Four lines a quarter turn apart join the two rings: with r = 1 and h = 2, the first runs
        // from (1, 0, -2) to (1, 0, 2).
        for (const V3d& side : {x, y, V3dScaled(x, -1.0f), V3dScaled(y, -1.0f)})
            AddLocalSegment(V3dAdd(bottom, V3dScaled(side, r)), V3dAdd(top, V3dScaled(side, r)), frame,
                            colour);
        // The caps are hinted at by a full circle in the x-z plane around each end. With h = 2 and
        // r = 0.5 the upper one reaches z = 2.5, and its lower half lies within the body.
        if (capsule) {
            AddRing(top, x, z, r, frame, colour);
            AddRing(bottom, x, z, r, frame, colour);
        }
        break;
    }
    case kOlpTypeTriangle: {
        const OlpTriangleData* t = OlpTriangleGetData(volume);
        AddLocalSegment(t->a, t->b, frame, colour);
        AddLocalSegment(t->b, t->c, frame, colour);
        AddLocalSegment(t->c, t->a, frame, colour);
        break;
    }
    case kOlpTypeBox: {
        V3d half;
        OlpBoxGetHalfExtents(volume, &half);
        AddBox(o, half, frame, colour);
        break;
    }
    case kOlpTypeConvex:
        if (const OlpConvexHull* hull = OlpConvexGetHull(volume)) {
            for (uint32_t e = 0; e < hull->edgeCount; ++e) {
                // As from is the smaller index in the drawn half-edge, checking to against
                // vertexCount bounds both.
                const OlpHullEdge& edge = hull->edges[e];
                // Each edge appears as two half-edges: draw one of them.
                if (edge.from < edge.to && edge.to < hull->vertexCount)
                    AddLocalSegment(hull->vertices[edge.from], hull->vertices[edge.to], frame, colour);
            }
        }
        break;
    case kOlpTypeAggregate:
        if (OlpAggChildren* children = OlpAggregateGetChildren(volume)) {
            for (uint32_t i = 0; i < children->count; ++i)
                AddVolume(&children->children[i], frame, colour);
        }
        break;
    case kOlpTypeGrid: {
        // The cast is only for OlpGridGetCell, which is also used to fill cells; the cells are
        // just read here.
        auto* grid = const_cast<OlpVolume*>(volume);
        for (uint32_t i = 0; i < OlpGridGetCellCount(grid); ++i)
            AddVolume(OlpGridGetCell(grid, i), frame, colour);
        break;
    }
    case kOlpTypeTrilist:
        // Passes matrix, not frame: the query is given the volume as well, and frame already
        // includes the volume's own placement.
        AddTriangleList(volume, matrix, colour);
        break;
    default: {
        // A type of its own: its box in world terms.
        OlpBBox box;
        // This box is already in world space, hence the null frame. Along one axis, min 1 and max
        // 5 give centre 3 and half extent 2.
        if (OlpVolumeGetBBox(volume, matrix, 1, &box) != nullptr)
            AddBox(V3dScaled(V3dAdd(box.max, box.min), 0.5f), V3dScaled(V3dSub(box.max, box.min), 0.5f),
                   nullptr, colour);
        break;
    }
    }
}

void CPhysicsDebugLines::AddContext(OlpContext* context, const Content& content)
{
    if (context == nullptr)
        return;
    // A context may have no manager; objects and joints are then skipped, while statics and
    // contacts are still gathered.
    ContextWalk walk{this, OlpContextGetMgr(context)};
    if (content.statics)
        OlpContextForAllObjects(context, AddStatic, &walk);
    if (content.objects && walk.manager != nullptr)
        OlpMgrForAllObjects(walk.manager, AddObject, &walk);
    if (content.joints && walk.manager != nullptr)
        OlpMgrForAllJoints(walk.manager, AddJoint, &walk);
    const OlpPipeline* pipeline = OlpContextGetPipeline(context);
    // Contacts come last because this return leaves the whole method.
    if (!content.contacts || pipeline == nullptr)
        return;
    for (uint32_t c = 0; c < pipeline->contactCount; ++c) {
        const OlpContact& contact = pipeline->contacts[c];
        // The cap keeps the loop within the contact's points.
        for (uint32_t i = 0; i < std::min<uint32_t>(contact.count, kOlpContactMaxPoints); ++i) {
            const V3d& p = contact.points[i].position;
            // The normal's line starts at the point and the small cross lies in the x-z plane. For
            // a point at y = 1 with an upward unit normal, the line ends at y = 1.25.
            AddSegment(p, V3dAdd(p, V3dScaled(contact.normal, kContactNormalLength)), kContactColour);
            AddSegment(V3dAdd(p, {-kContactCross, 0, 0}), V3dAdd(p, {kContactCross, 0, 0}), kContactColour);
            AddSegment(V3dAdd(p, {0, 0, -kContactCross}), V3dAdd(p, {0, 0, kContactCross}), kContactColour);
        }
    }
}

int32_t CPhysicsDebugLines::Draw()
{
    int32_t batches = 0;
    ScreenSetState(kRenderStateCullMode, kCullNone);
    ScreenSetRaster(nullptr);
    // kBatchVertices is even, so no segment is split between two draws: 100000 vertices go out as
    // 65532 and then 34468.
    for (size_t first = 0; first < m_vertices.size(); first += kBatchVertices) {
        const auto count = uint32_t(std::min<size_t>(kBatchVertices, m_vertices.size() - first));
        // Im3DEnd belongs only to a transform that succeeded; a batch that fails here is passed
        // over and not counted.
        if (Im3DTransform(m_vertices.data() + first, count, nullptr, 0) != nullptr) {
            batches += Im3DRenderPrimitive(kIm3DLineList) != 0;
            Im3DEnd();
        }
    }
    // Sets back-face culling outright instead of the state found on entry, so callers that need
    // another mode must set it again after Draw.
    ScreenSetState(kRenderStateCullMode, kCullBack);
    // Clearing a vector keeps its capacity, so later frames of similar size need no new
    // allocation.
    m_vertices.clear();
    return batches;
}
