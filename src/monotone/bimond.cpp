#include "monotone/bimond.h"
