// The platform word and result word that the codec factories take and answer, from the HAL core.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"

using GHAL3D::PLATFORM_STR;
