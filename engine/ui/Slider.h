#pragma once
// A slider: a value kept within [minValue, maxValue] (0..1 unless set), and an event for its
// changes. A progress bar is a slider that only the code moves. The window draws it as its
// rectangle in backColor, filled from the left in fillColor as far as its normalized value.
//
//   slider->onValueChanged.AddListener([](float v) { ... });
//   slider->SetValue(0.5f);   // invokes onValueChanged(0.5) once; again 0.5: nothing
//
// Main thread only.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/UiEvent.h"
#include "engine/ui/Color.h"

namespace Engine {

class Slider final : public Component {
public:
    // Invoked with the new value whenever the value changes, by SetValue or because a new bound
    // moved it; never when it stays the same.
    UiEvent<float> onValueChanged{"Slider.onValueChanged"};

    float value() const { return _value; }
    float minValue() const { return _minValue; }
    float maxValue() const { return _maxValue; }

    // Clamps `value` into the bounds. NaN leaves the value as it is.
    void SetValue(float value);
    // The same without the event (for the code that sets up the slider).
    void SetValueWithoutNotify(float value);
    // A new bound; a lower bound above the upper one moves the upper one along (and the other
    // way round), and the value is clamped into the new range.
    void SetMinValue(float minValue);
    void SetMaxValue(float maxValue);

    // The value as a fraction of the range, 0..1 (0 for an empty range).
    float normalizedValue() const;

    const Color& fillColor() const { return _fillColor; }
    void SetFillColor(Color color) { _fillColor = color; }
    const Color& backColor() const { return _backColor; }
    void SetBackColor(Color color) { _backColor = color; }

    // The clone keeps value, bounds and colours; its event starts without listeners.
    std::unique_ptr<Component> Clone() const override;

private:
    bool Assign(float value);  // true when the value changed

    float _value = 0;
    float _minValue = 0;
    float _maxValue = 1;
    Color _fillColor;                          // opaque white
    Color _backColor{0.25f, 0.25f, 0.25f, 1};  // dark grey
};

}  // namespace Engine
