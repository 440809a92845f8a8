// Planted fault: the GL layer includes the framework stand-in.
#pragma once
#include "GHAL3D/base/Result.h"
#include "platform/framework/Framework.h"
