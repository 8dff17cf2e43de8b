#include "grid/gridyz.h"
