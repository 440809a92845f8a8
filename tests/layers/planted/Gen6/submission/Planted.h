// Planted fault: submission includes the texture code above it (the neighbour services' table reaches
// it only through the wiring).
#pragma once
#include "Gen6/context/Context.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/records/ContextRec.h"
