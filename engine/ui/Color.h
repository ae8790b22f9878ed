#pragma once
// A colour as the UI stores it: red, green, blue and alpha, each 0..1; the default is opaque
// white. Plain data.
namespace Engine {

struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace Engine
