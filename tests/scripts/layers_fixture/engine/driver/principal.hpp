#pragma once
#include "transport/deriva.hpp"
