#pragma once
// Archive loading and the optional external archive set (see Event.h for the rules).
#include <string>

#include "boot/Event.h"

namespace Downloader {

struct ActionResource {
    // Payload: the name of the archive whose load request has finished.
    static inline Event<const std::string&> OnAssetBundleComplete{
        "ActionResource.OnAssetBundleComplete"};
    // Payload: the external download's progress, 0 to 1.
    static inline Event<float> OnExternalDownLoadABProgress{
        "ActionResource.OnExternalDownLoadABProgress"};
    static inline Event<> OnExternalDownLoadABComplete{
        "ActionResource.OnExternalDownLoadABComplete"};
    static inline Event<> OnMd5LoadEnd{"ActionResource.OnMd5LoadEnd"};
};

}  // namespace Downloader
