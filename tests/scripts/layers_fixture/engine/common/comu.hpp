/*
 * One program-wide int, shared by every source that includes this header.
 */
#pragma once
inline int comu = 0;
