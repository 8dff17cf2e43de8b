#include "grid/gridwxyz.h"
