#pragma once
// What an assembly image takes from another assembly, read from its metadata: the version of
// that assembly it was built against, and whether every type and member it names there exists
// in the image it will run against. Mono resolves members lazily, as code first runs, so a
// missing one would otherwise fail somewhere at run time; this finds it at load.
//
//   if (auto missing = Engine::FirstMissingReference(logic, "Hotboot", face))
//       refuse("the logic uses " + *missing + ", which the face lacks");
//
// Main thread only (it may load classes of the target image, in the current domain).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

struct _MonoImage;  // NOLINT(bugprone-reserved-identifier): Mono's own name

namespace Engine {

struct AssemblyVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;

    friend auto operator<=>(const AssemblyVersion&, const AssemblyVersion&) = default;
    // "major.minor.build.revision"
    std::string Text() const;
};

// The version of the assembly whose manifest `image` holds; nullopt for a module without one.
std::optional<AssemblyVersion> VersionOf(_MonoImage* image);
// The version of the assembly `assemblyName` (its simple name, without ".dll") that `image`
// refers to; nullopt when it refers to none of that name.
std::optional<AssemblyVersion> ReferencedVersion(_MonoImage* image,
                                                 const std::string& assemblyName);

// The first type or member that `image` takes from the assembly `assemblyName` and `target` (that
// assembly's image, as the runtime serves it) lacks, in metadata order: "type Ns.Name", "method
// Ns.Type.Name" (a method is matched with its signature) or "field Ns.Type.Name"; nullopt when
// every one resolves, or when `image` refers to no assembly of that name. Nested types are
// written Ns.Outer/Inner.
std::optional<std::string> FirstMissingReference(_MonoImage* image, const std::string& assemblyName,
                                                 _MonoImage* target);

}  // namespace Engine
