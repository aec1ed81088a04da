#include "standin_backend.h"
