// No code: this library only names libkestran_blas_at_load.so among its own
// libraries. Named in turn among the engine's, after OpenBLAS and the
// libraries that use OpenBLAS, it places the other library after every
// library that needs OpenBLAS in the loader's list, and the loader then sets
// it up before OpenBLAS.
