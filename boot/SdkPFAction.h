#pragma once
// The SdkPFAction hub: declared with every hub from the one table, boot/Hubs.def (see boot/Hubs.h).
#include "boot/Hubs.h"
