// Bullets in flight.
#include "framework/bullet.h"

#include "framework/marker.h"

namespace {

constexpr uint32_t kTracerColour = 0xB0FFFFFF;
// A streak a little longer than a frame's flight at 30 frames a second, so
// that it joins the bullet to where it was when last drawn (or to the muzzle,
// which it never reaches behind), wide enough for several pixels 10 m off.
constexpr float kTracerLength = 1.5f;
constexpr float kTracerHalfWidth = 0.06f;
constexpr float kTracerTail = 0.5f; // the tail is half as wide as the head

} // namespace

void CBullet::Set(const V3d& position, const V3d& side1, const V3d& direction, const V3d& side2, float range)
{
    m_position = position;
    m_side1 = side1;
    m_direction = direction;
    m_side2 = side2;
    m_range = range;
    m_travelled = 0.0f;
    m_alive = true;
}

void CBullet::Update(float dt)
{
    const float step = kSpeed * dt;
    m_travelled += step;
    if (m_travelled > m_range)
        m_alive = false;
    m_position = {m_position.x + m_direction.x * step, m_position.y + m_direction.y * step,
                  m_position.z + m_direction.z * step};
}

void CBullet::Render() const
{
    // The streak trails behind the bullet: a bullet drawn for the first time
    // has already flown a frame, and its streak still starts at the muzzle.
    const float length = m_travelled < kTracerLength ? m_travelled : kTracerLength;
    if (length <= 0.0f)
        return;
    const V3d tail = {m_position.x - m_direction.x * length, m_position.y - m_direction.y * length,
                      m_position.z - m_direction.z * length};
    Im3DVertex vertices[kMarkerVertices] = {};
    MarkerBuild(vertices, tail, m_direction, m_side1, m_side2, length, kTracerHalfWidth, kTracerTail);
    MarkerSetColour(vertices, kMarkerVertices, kTracerColour);
    MarkerDraw(vertices, kMarkerVertices);
}
