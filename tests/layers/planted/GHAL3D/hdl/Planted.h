// Planted fault: the hardware definitions include the HAL core.
#pragma once
#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/Context.h"
