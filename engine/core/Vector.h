#pragma once
// Plain vectors and rotations as the scene and the UI store them: positions, scales, pointer
// positions, rotations. Plain data (no arithmetic here; what needs maths does it where it is
// used), so they cross to managed code and into records field by field. Any thread.
namespace Engine {

struct Vector2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// A rotation as a unit quaternion; the default is no rotation.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

}  // namespace Engine
