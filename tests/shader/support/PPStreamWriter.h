// The stream writer lives with the tools, beside the stream assembler.
#pragma once

#include "tools/PPStream/PPStreamWriter.h"
