#pragma once
// PlatformDefine: the constants shared by the boot layer, the platform SDK bridge and the
// downloaded game logic: the log-line prefix TAG_AND, the keys of a tracking record, the
// tracking event names and numbers, and the result words of the SDK side.
//
// The downloaded logic reads TAG_AND, ACTION, EXTEND_ACTION and PHYLUM by name, and the SDK
// side receives these keys, names and numbers in its records, so every name and value is a
// fixed contract. The constants are declared in boot/PlatformDefine.def.
//
//   Engine::Log::Info(PlatformDefine::TAG_AND + "Version: " + Define::VersionUpdateAnd);
//
// All fields are read-only and initialised before main() runs, so any code reached from the
// frame loop may read them. Do not read them from the initialiser of another static object:
// across files the order of those initialisers is not fixed.
#include <string>

namespace Platform::And {

struct PlatformDefine {
#define FACE_STRING(name, value) static inline const std::string name = value;
#include "boot/PlatformDefine.def"
#undef FACE_STRING
};

}  // namespace Platform::And
