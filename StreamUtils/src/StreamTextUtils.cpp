#include "StreamTextUtils.h"
