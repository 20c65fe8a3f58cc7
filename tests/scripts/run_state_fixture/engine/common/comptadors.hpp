#pragma once
// Counters of warnings, declared in a header in each way a namespace-scope
// variable can be; comptadors.cpp clears every one of them at a reset.
namespace kestran {
namespace {
int avisos_anonims = 0;  // one copy per source that includes this header
namespace detall {
double suma_anonima = 0;  // unnamed, one level up: one copy per source too
}
}  // namespace
static int avisos_estatics = 0;  // one copy per source
inline int avisos_compartits = 0;  // one for the program
inline thread_local int avisos_del_fil = 0;  // one per thread, for the program
}  // namespace kestran
