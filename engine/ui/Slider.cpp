/*
 * Keeps a slider's value within its bounds. The value and bound setters all end in Assign, whose
 * result decides whether SetValue invokes the event.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace Engine {

bool Slider::Assign(float value) {
    if (std::isnan(value)) return false;
    // std::clamp needs the lower bound not above the upper one, which the two bound setters
    // ensure.
    const float clamped = std::clamp(value, _minValue, _maxValue);
    if (clamped == _value) return false;
    _value = clamped;
    return true;
}

void Slider::SetValue(float value) {
    ENGINE_CHECK_MAIN_THREAD();
    if (Assign(value)) onValueChanged.Invoke(_value);
}

void Slider::SetValueWithoutNotify(float value) {
    ENGINE_CHECK_MAIN_THREAD();
    Assign(value);
}

void Slider::SetMinValue(float minValue) {
    ENGINE_CHECK_MAIN_THREAD();
    if (std::isnan(minValue)) return;
    _minValue = minValue;
    _maxValue = std::max(_maxValue, minValue);
    // Setting the current value again clamps it into the new range: from 0 in 0..1, a minimum of 2
    // makes bounds and value 2 and invokes the event once.
    SetValue(_value);
}

void Slider::SetMaxValue(float maxValue) {
    ENGINE_CHECK_MAIN_THREAD();
    if (std::isnan(maxValue)) return;
    _maxValue = maxValue;
    _minValue = std::min(_minValue, maxValue);
    SetValue(_value);
}

float Slider::normalizedValue() const {
    const float range = _maxValue - _minValue;
    // An empty range would divide by zero.
    return range > 0 ? (_value - _minValue) / range : 0;
}

std::unique_ptr<Component> Slider::Clone() const {
    auto clone = std::make_unique<Slider>();
    clone->_minValue = _minValue;
    clone->_maxValue = _maxValue;
    clone->_value = _value;
    clone->_fillColor = _fillColor;
    clone->_backColor = _backColor;
    return clone;
}

}  // namespace Engine
