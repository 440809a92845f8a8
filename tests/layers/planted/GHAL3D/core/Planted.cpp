// Planted fault: the HAL core includes the host platform.
#include "GHAL3D/hdl/Planted.h"
#include "kstd/Array.h"
#include "platform/IOKit.h"
