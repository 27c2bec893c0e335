#include "Url.h"
