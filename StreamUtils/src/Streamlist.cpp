#include "Streamlist.h"
