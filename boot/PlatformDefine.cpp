#include "boot/PlatformDefine.h"
