/*
 * Builds UI components from the JSON fields of a scene template. RegisterUiTemplateComponents ties
 * each type name to a factory; a factory reads its fields through the typed readers, which all go
 * through Field, then adds the component and applies the values it found. A field that is absent
 * leaves the component as its constructor made it, and one of the wrong type throws out of the
 * factory. Nothing is kept between calls.
 */
#include "engine/ui/UiTemplateComponents.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Json.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace Engine {
namespace {

// The member `name` when it is there and not null, checked to be of `type`.
const Json::Value* Field(const Json::Value& fields, std::string_view name, Json::Type type) {
    const Json::Value* value = fields.Find(name);
    // An explicit null counts as absent, so {"value":null} behaves like {} and is not a type
    // error.
    if (!value || value->IsNull()) return nullptr;
    if (value->type() != type)
        throw Json::DecodeError(std::string(name) + ": expected " +
                                std::string(Json::TypeName(type)) + ", found " +
                                std::string(Json::TypeName(value->type())));
    return value;
}

std::optional<std::string> StringField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::String);
    // The result owns its string, so the factories can move it on into the component.
    return value ? std::optional(value->AsString()) : std::nullopt;
}

std::optional<float> FloatField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::Number);
    // JSON numbers are read as double and narrowed here, so 0.1 becomes the nearest float.
    return value ? std::optional(static_cast<float>(value->AsDouble())) : std::nullopt;
}

std::optional<bool> BoolField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::Bool);
    return value ? std::optional(value->AsBool()) : std::nullopt;
}

// Every field is read before the component is added, so a bad one leaves no half-made
// component behind.
void MakeButton(GameObject& object, const Json::Value& fields) {
    const auto interactable = BoolField(fields, "interactable");
    auto* button = object.AddComponent<Button>();
    // Tests whether the field was there, not its value: an explicit false is applied too.
    if (interactable) button->SetInteractable(*interactable);
}

void MakeSlider(GameObject& object, const Json::Value& fields) {
    const auto minValue = FloatField(fields, "minValue");
    const auto maxValue = FloatField(fields, "maxValue");
    const auto value = FloatField(fields, "value");
    auto* slider = object.AddComponent<Slider>();
    // The limits go in before the value, so that the value meets the template's range and not the
    // one a new slider starts with.
    if (minValue) slider->SetMinValue(*minValue);
    if (maxValue) slider->SetMaxValue(*maxValue);
    if (value) slider->SetValueWithoutNotify(*value);
}

void MakeText(GameObject& object, const Json::Value& fields) {
    auto text = StringField(fields, "text");
    // The text goes in through the constructor, so a missing field gives an empty string here
    // instead of skipping a setter.
    object.AddComponent<Text>(text ? std::move(*text) : std::string());
}

void MakeImage(GameObject& object, const Json::Value& fields) {
    // Not const, unlike fillAmount, because the string is moved out below; a const one would be
    // copied silently.
    auto sprite = StringField(fields, "sprite");
    const auto fillAmount = FloatField(fields, "fillAmount");
    auto* image = object.AddComponent<Image>();
    if (sprite) image->SetSpriteName(std::move(*sprite));
    if (fillAmount) image->SetFillAmount(*fillAmount);
}

void MakeToggle(GameObject& object, const Json::Value& fields) {
    const auto isOn = BoolField(fields, "isOn");
    auto* toggle = object.AddComponent<Toggle>();
    // As with the button, "isOn":false is still applied; only a missing or null field skips the
    // call.
    if (isOn) toggle->SetIsOnWithoutNotify(*isOn);
}

void MakeInputField(GameObject& object, const Json::Value& fields) {
    auto text = StringField(fields, "text");
    auto* field = object.AddComponent<InputField>();
    if (text) field->SetTextWithoutNotify(std::move(*text));
}

}  // namespace

void RegisterUiTemplateComponents() {
    // These names are what a template's "type" has to spell.
    RegisterTemplateComponent("Button", MakeButton);
    RegisterTemplateComponent("Slider", MakeSlider);
    RegisterTemplateComponent("Text", MakeText);
    RegisterTemplateComponent("Image", MakeImage);
    RegisterTemplateComponent("Toggle", MakeToggle);
    RegisterTemplateComponent("InputField", MakeInputField);
}

}  // namespace Engine
