// Planted fault: a GL-layer folder without a row in the layer table.
#pragma once
#include "Gen6/records/GLDRecords.h"
