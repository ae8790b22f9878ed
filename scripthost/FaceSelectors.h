#pragma once
// The selectors of the face's internal calls as C++ enums, made from scripthost/FaceSelectors.def
// (the face's C# enums are made from the same rows). An internal call takes its selector as the
// enum (an int on both sides), so a case is named wherever it is read. Internal to the script
// host.
#include <cstdint>

namespace Downloader::FaceCalls {

#define FACE_CASE(name, value) name = (value),
#define FACE_SELECTOR(Enum, cases) enum class Enum : int32_t { cases };
#include "scripthost/FaceSelectors.def"
#undef FACE_SELECTOR
#undef FACE_CASE

}  // namespace Downloader::FaceCalls
