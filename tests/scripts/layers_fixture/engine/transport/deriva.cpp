#include "transport/deriva.hpp"
#include "quantum/ona.hpp"
