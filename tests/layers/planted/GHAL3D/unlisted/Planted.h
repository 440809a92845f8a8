// Planted fault: a HAL folder without a row in the layer table.
#pragma once
#include "GHAL3D/base/Result.h"
