#include "HTTPCookieStore.h"
