#include "engine/dvezere.h"
