#include "grid/gridxyz.h"
