// Desat en Latin-1: òptica
#include "optics/optica.hpp"
