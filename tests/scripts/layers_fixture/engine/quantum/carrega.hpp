#pragma once
// Desat en Latin-1: càrrega de la làmina
#include "driver/principal.hpp"
