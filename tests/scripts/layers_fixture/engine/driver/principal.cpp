#include "driver/principal.hpp"
