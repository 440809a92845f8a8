// The stream assembler lives with the tools (the host writes its programs with it).
#pragma once

#include "tools/PPStream/PPStreamText.h"
