#include "audio/framework/Filter.h"
