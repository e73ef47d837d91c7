#include "engine/DawEngine.h"
