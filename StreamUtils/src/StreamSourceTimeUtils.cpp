#include "StreamSourceTimeUtils.h"
