#include "StreamQueue.h"
