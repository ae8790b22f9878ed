/*
 * Turns the JSON fields of a scene template into UI components. RegisterUiTemplateComponents binds
 * each component name to a Make function, which reads its fields through the typed helpers, adds
 * the component to the object and applies the fields that were given. The helpers return nothing
 * for a missing or null field, so the component's own default stands, and throw Json::DecodeError
 * for a malformed one. Values go in without reaching listeners, as a component made here has none
 * yet.
 */
#include "engine/ui/UiTemplateComponents.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Json.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace Engine {
namespace {

// The member `name` when it is there and not null, checked to be of `type`.
const Json::Value* Field(const Json::Value& fields, std::string_view name, Json::Type type) {
    const Json::Value* value = fields.Find(name);
    // A null counts as left out, so a template can write null to ask for the default.
    if (!value || value->IsNull()) return nullptr;
    if (value->type() != type)
        throw Json::DecodeError(std::string(name) + ": expected " +
                                std::string(Json::TypeName(type)) + ", found " +
                                std::string(Json::TypeName(value->type())));
    return value;
}

std::optional<std::string> StringField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::String);
    // An empty string is still a value: "text": "" gives an optional holding "", not nullopt.
    return value ? std::optional(value->AsString()) : std::nullopt;
}

std::optional<float> FloatField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::Number);
    // The JSON number is a double and is narrowed here; whether the result is in range is left to
    // the caller or the component's setter.
    return value ? std::optional(static_cast<float>(value->AsDouble())) : std::nullopt;
}

std::optional<bool> BoolField(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::Bool);
    // The optional tells a given false from a missing field, so callers test the optional for
    // presence and then dereference it.
    return value ? std::optional(value->AsBool()) : std::nullopt;
}

// "#RRGGBB" or "#RRGGBBAA".
std::optional<Color> ColorField(const Json::Value& fields, std::string_view name) {
    auto text = StringField(fields, name);
    if (!text) return std::nullopt;
    // Never returns normally; the declared Color result only lets `return fail();` fit the
    // function's return type.
    auto fail = [&]() -> Color {
        throw Json::DecodeError(std::string(name) + ": expected a colour \"#RRGGBB\" or " +
                                "\"#RRGGBBAA\", found \"" + *text + "\"");
    };
    // The length is tested first, so the first character exists when it is read. Lengths 7 and 9
    // are the # plus three or four pairs of digits.
    if ((text->size() != 7 && text->size() != 9) || (*text)[0] != '#') return fail();
    // Alpha stays 1 when the text has only three pairs.
    float channels[4] = {1, 1, 1, 1};
    // Pair i starts at character 1 + 2i. Length 7 gives i = 0 to 2, length 9 gives i = 0 to 3, so
    // `channels` is never overrun.
    for (size_t i = 0; i * 2 + 1 < text->size(); ++i) {
        int value = 0;
        // Two hex digits build one value of 0 to 255: in "#FF8000" the pair "80" gives 8 * 16 + 0
        // = 128, stored as 128 / 255, about 0.502.
        for (char c : text->substr(1 + i * 2, 2)) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            // A character that is no hex digit rejects the whole colour, also when the pairs
            // before it were good.
            if (digit < 0) return fail();
            value = value * 16 + digit;
        }
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// An array of two finite numbers.
std::optional<Vector2> Vector2Field(const Json::Value& fields, std::string_view name) {
    const Json::Value* value = Field(fields, name, Json::Type::Array);
    if (!value) return std::nullopt;
    const auto& items = value->Items();
    // The count is checked before the items are indexed, so an empty or one-item array ends in the
    // error.
    if (items.size() != 2 || !items[0].IsNumber() || !items[1].IsNumber())
        throw Json::DecodeError(std::string(name) + ": expected an array of two numbers");
    const Vector2 vector{static_cast<float>(items[0].AsDouble()),
                         static_cast<float>(items[1].AsDouble())};
    // Tested after the narrowing, because a number that is finite as a double can be too large for
    // a float.
    if (!std::isfinite(vector.x) || !std::isfinite(vector.y))
        throw Json::DecodeError(std::string(name) + ": expected an array of two finite numbers");
    return vector;
}

std::optional<Text::Align> AlignField(const Json::Value& fields, std::string_view name) {
    auto text = StringField(fields, name);
    if (!text) return std::nullopt;
    // The match is exact and case-sensitive: "Left" is an error, not left alignment.
    if (*text == "left") return Text::Align::Left;
    if (*text == "center") return Text::Align::Center;
    if (*text == "right") return Text::Align::Right;
    throw Json::DecodeError(std::string(name) +
                            ": expected \"left\", \"center\" or \"right\", found \"" + *text +
                            "\"");
}

// Every field is read before the component is added, so a bad one leaves no half-made
// component behind.
void MakeButton(GameObject& object, const Json::Value& fields) {
    const auto interactable = BoolField(fields, "interactable");
    auto* button = object.AddComponent<Button>();
    // Tests whether the field was given, not its value; false still reaches SetInteractable.
    if (interactable) button->SetInteractable(*interactable);
}

void MakeSlider(GameObject& object, const Json::Value& fields) {
    const auto minValue = FloatField(fields, "minValue");
    const auto maxValue = FloatField(fields, "maxValue");
    const auto value = FloatField(fields, "value");
    const auto fillColor = ColorField(fields, "fillColor");
    const auto backColor = ColorField(fields, "backColor");
    auto* slider = object.AddComponent<Slider>();
    if (fillColor) slider->SetFillColor(*fillColor);
    if (backColor) slider->SetBackColor(*backColor);
    // The bounds go in before the value, which would otherwise be clamped into the default 0..1.
    // With minValue 10, maxValue 20 and value 15, the minimum first moves the maximum and value to
    // 10, the maximum then becomes 20, and the value ends at 15.
    if (minValue) slider->SetMinValue(*minValue);
    // Applied second, so the maximum wins over a minimum above it: 5 and then 3 leaves both bounds
    // at 3.
    if (maxValue) slider->SetMaxValue(*maxValue);
    if (value) slider->SetValueWithoutNotify(*value);
}

void MakeText(GameObject& object, const Json::Value& fields) {
    auto text = StringField(fields, "text");
    const auto fontSize = FloatField(fields, "fontSize");
    const auto color = ColorField(fields, "color");
    const auto align = AlignField(fields, "align");
    auto font = StringField(fields, "font");
    // A missing text gives an empty label. The string is moved out of the optional, so `text` must
    // not be read after this.
    auto* label = object.AddComponent<Text>(text ? std::move(*text) : std::string());
    if (fontSize) label->SetFontSize(*fontSize);
    if (color) label->SetColor(*color);
    if (align) label->SetAlign(*align);
    if (font) label->SetFont(std::move(*font));
}

void MakeImage(GameObject& object, const Json::Value& fields) {
    auto sprite = StringField(fields, "sprite");
    const auto fillAmount = FloatField(fields, "fillAmount");
    const auto color = ColorField(fields, "color");
    auto* image = object.AddComponent<Image>();
    if (color) image->SetColor(*color);
    // Sets the name alone; the image has no sprite until SetSprite is called with a loaded one.
    if (sprite) image->SetSpriteName(std::move(*sprite));
    // SetFillAmount clamps, so a template's 1.5 shows the full image rather than failing.
    if (fillAmount) image->SetFillAmount(*fillAmount);
}

void MakeToggle(GameObject& object, const Json::Value& fields) {
    const auto isOn = BoolField(fields, "isOn");
    auto* toggle = object.AddComponent<Toggle>();
    if (isOn) toggle->SetIsOnWithoutNotify(*isOn);
}

void MakeInputField(GameObject& object, const Json::Value& fields) {
    auto text = StringField(fields, "text");
    auto* field = object.AddComponent<InputField>();
    if (text) field->SetTextWithoutNotify(std::move(*text));
}

void MakeRectTransform(GameObject& object, const Json::Value& fields) {
    const auto anchorMin = Vector2Field(fields, "anchorMin");
    const auto anchorMax = Vector2Field(fields, "anchorMax");
    const auto offsetMin = Vector2Field(fields, "offsetMin");
    const auto offsetMax = Vector2Field(fields, "offsetMax");
    auto* rect = object.AddComponent<RectTransform>();
    // Each corner is applied by itself, so a template that gives only offsets keeps the anchors
    // that fill the parent.
    if (anchorMin) rect->anchorMin = *anchorMin;
    if (anchorMax) rect->anchorMax = *anchorMax;
    if (offsetMin) rect->offsetMin = *offsetMin;
    if (offsetMax) rect->offsetMax = *offsetMax;
}

void MakeCanvas(GameObject& object, const Json::Value& fields) {
    const auto size = Vector2Field(fields, "referenceSize");
    // This range check also comes before AddComponent, so a refused size adds no canvas. Both
    // limits are allowed, and Vector2Field has already refused values that are not finite.
    if (size && (size->x < 1 || size->y < 1 || size->x > 100000 || size->y > 100000))
        throw Json::DecodeError("referenceSize: expected a width and height of 1 to 100000");
    auto* canvas = object.AddComponent<Canvas>();
    if (size) canvas->referenceSize = *size;
}

}  // namespace

// The Make functions are local to this file, so this call is the only way they become reachable. A
// new component needs its Make function and a line here.
void RegisterUiTemplateComponents() {
    RegisterTemplateComponent("Button", MakeButton);
    RegisterTemplateComponent("Slider", MakeSlider);
    RegisterTemplateComponent("Text", MakeText);
    RegisterTemplateComponent("Image", MakeImage);
    RegisterTemplateComponent("Toggle", MakeToggle);
    RegisterTemplateComponent("InputField", MakeInputField);
    RegisterTemplateComponent("RectTransform", MakeRectTransform);
    RegisterTemplateComponent("Canvas", MakeCanvas);
}

}  // namespace Engine
