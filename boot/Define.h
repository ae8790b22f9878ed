#pragma once
// Define: build-time constants of this package.
//
// VersionUpdateAnd identifies this Android package's version. The server configuration step
// compares it, as a whole string, with each comma-separated entry of the remote updateList to
// decide whether this package is outdated and must be replaced (forced update); the SDK
// dispatcher writes it to the log when it is created. Change it only with a new package, in
// boot/Define.def.
#include <string>

namespace Downloader {

struct Define {
#define FACE_STRING(name, value) static inline const std::string name = value;
#include "boot/Define.def"
#undef FACE_STRING
};

}  // namespace Downloader
