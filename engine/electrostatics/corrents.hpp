// Face currents of the current box and its Ramo weighting fields.
#pragma once

#include <cstdint>

#include "common/records.hpp"

namespace kestran {

// Current through the six faces of every volume of the current box for the
// present time step, added to corrent of the face records: the displacement
// current of the Laplace potential (at every time step of a Poisson step in
// which a contact value changed, the change of its flux through the face
// rectangle since the step's start over the step's length), the displacement
// current of every listed electron's field and the conduction current of an
// electron that crossed a face; the y faces also feed the side total of the
// source or drain volume. Counted positive into the volume. The particles'
// currents are computed on as many threads as the step's work repays (or
// KESTRAN_THREADS) and added to the faces in a fixed order: the same bits on
// any number of threads. An electron's displacement current over steps that
// follow one another (each starting where the last one ended, with the same
// time of flight and side) is one difference of fluxes, added when
// acaba_corrents is called.
void calcul_diredesp();

// An electron created at a contact, at inici, or removed at one: the next
// calcul_diredesp books it as a move over one time step, the flux it brings
// or takes away included. A created electron comes from origen, beyond the
// contact's outer side, through the faces between. A removed one moves from
// ant (where the last step left it) to ara and, through the contact, on to
// fora beyond its outer side, where its flux ends; one lost inside the
// device (fora null) is booked up to ara, its flux left standing, so that
// every volume keeps Kirchhoff's law. Only with the face currents on.
void electro_creat(const double (&origen)[3], const double (&inici)[3]);
void electro_retirat(const double (&ant)[3], const double (&ara)[3], const double* fora);

// Drops the creations and removals not yet booked (the bank was emptied).
void descarta_electrons_pendents();

// Whoever reads or resets corrent and corrent_total of the face records calls
// this first. It adds the electrons' displacement currents still pending
// from the steps since the last call (read after every step, the sums have
// the bits of a step-by-step walk; read less often, they differ from it by
// that walk's rounding). While a SolapamentCorrents lives, the electrons'
// part of a time step's currents is still being summed by a thread of its
// own (into sums of its own) when calcul_diredesp returns, overlapping the
// next step's flight; this waits for it and copies its sums into the face
// records first. The sums get the same bits either way.
void acaba_corrents();

// Called at the start (true) and end (false) of the pending currents' sums
// in acaba_corrents; null unless a profiler sets it.
extern void (*vigia_corrents_pendents)(bool inici);

// Lets calcul_diredesp overlap the electrons' currents with what the caller
// does next, from construction to destruction (which waits for them). Only
// with more than one worker thread.
// Called on the summing thread at the start (true) and end (false) of every
// overlapped step's electron currents; null unless a profiler sets it.
extern void (*vigia_corrents_solapats)(bool inici);

class SolapamentCorrents {
 public:
  SolapamentCorrents();
  ~SolapamentCorrents();
  SolapamentCorrents(const SolapamentCorrents&) = delete;
  SolapamentCorrents& operator=(const SolapamentCorrents&) = delete;
};

// Ramo weighting fields of the six faces of the current box on the Ramo grid
// (fxramo, fyramo, fzramo) and the mesh cell of every grid line (ram_pos*).
void creacio_framo_global();

// Builds the tables of the Laplace term for the present mesh and current box
// (the flux through each face as a linear form in the node potentials) and
// sets voltanterior2 = volt(-1) over the box and every node they read. The
// run set-up calls it once per repetition, after the full solve of set -1.
// A contact driven by a sine is set up at its first time step's value: the
// reference takes its value at t = 0 instead, and the first time step counts
// the change.
void save_laplace_reference();

// Signed solid-angle term of a point charge at (x, y, z) for a face:
// -signe * sign(d) * the solid angle the face rectangle subtends, d the
// distance from the point to the face plane along the normal. A point in the
// face plane gives 0.
double fluxbis(const pv_rec& face, double x, double y, double z);

// Adds the order-m term (m = 0..100) of the image series of an electron at
// (x, y, z) to acc: the electric flux through the face, in coulombs.
void flux(const pv_rec& face, double x, double y, double z, int32_t m, double& acc);

// The flux of an electron at (x, y, z) through the face: the sum of flux over
// m = 0..100, stopped once no later order can change a bit of the sum.
double flux_punt(const pv_rec& face, double x, double y, double z);

}  // namespace kestran
