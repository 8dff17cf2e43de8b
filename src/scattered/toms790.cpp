#include "scattered/toms790.h"
