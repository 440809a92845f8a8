// Planted fault: the containers include the GL layer.
#pragma once
#include "Gen6/context/Context.h"
