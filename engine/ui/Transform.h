#pragma once
// Where an object sits relative to its parent: local position, rotation and scale. Plain data
// for the UI and the managed logic to read and write; nothing computes world positions from it
// (the engine does not render). Scene objects carry no transform unless one is added.
// Main thread only.
#include <memory>

#include "engine/core/Vector.h"
#include "engine/scene/Component.h"

namespace Engine {

class Transform final : public Component {
public:
    const Vector3& localPosition() const { return _localPosition; }
    void SetLocalPosition(Vector3 position) { _localPosition = position; }
    const Quaternion& localRotation() const { return _localRotation; }
    void SetLocalRotation(Quaternion rotation) { _localRotation = rotation; }
    // 1, 1, 1 unless set.
    const Vector3& localScale() const { return _localScale; }
    void SetLocalScale(Vector3 scale) { _localScale = scale; }

    std::unique_ptr<Component> Clone() const override;

private:
    Vector3 _localPosition;
    Quaternion _localRotation;
    Vector3 _localScale{1, 1, 1};
};

}  // namespace Engine
