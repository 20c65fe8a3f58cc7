// The steps of the design check, run in this order by comprova_volums_valids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "check/input_records.hpp"

namespace kestran {

void traduccio_malles_entrada(const volum_entrada* ent_volums, int32_t innv);      // check step 2
void traduccio_parametres(const propietat* ent_parametres, int32_t innparam);       // check step 3
void traduccio_materials(const material_entrada* ent_materials, int32_t innmat);    // check step 5
void definicio_de_boundaries(const volum_entrada* ent_volums, int32_t innv);       // check step 6
void definicio_de_volums();                                                         // check step 7.1
void control_de_coordenades();                                                      // check step 7.2
void definicio_tipus_de_nodes();                                                    // check step 7.3
void traduccio_variables_definicio_dispositiu();                                    // check step 7.4
void seleccio_de_contactes(const volum_entrada* ent_volums, int32_t innv);         // check step 8
// Fills the boundary condition of reservoir n from the properties of volume v
// (of the N volume records); part of PART 8.
void seleccio_de_boundaries(const volum_entrada* V, int32_t N, int32_t n, int32_t v);
// After a check that passed: a bias fixes a contact's band edge, so a source
// and a drain whose Fermi levels lie differently above their band edges carry
// a current at equal biases. The warning names them and the bias difference
// that carries none; empty when the levels agree or the neutrality search
// sets the contacts. Longer than room characters, it leaves out the why.
std::string avis_nivells_fermi(std::size_t room);
// The Fermi level (eV above the band edge) at which the parabolic valleys of
// material m hold its doping's electrons at that temperature, from Fermi-Dirac
// statistics; NaN for a material without doping or parabolic valleys.
double nivell_fermi_dopatge(int32_t m, double temperatura);
// After a check that passed: each contact whose `fermi` lies more than kT/10
// from the level of its doping, named with that level; empty when none does
// or the neutrality search sets the levels. What does not fit in room
// characters is left out. Only with the occupation weight on does a contact
// inject the flux of its level.
std::string avis_fermi_dopatge(std::size_t room);
void traduccio_variables_quanticas_dispositiu();                                    // check step 9
void seleccio_volum_omega();                                                        // check step 9.1
void traduccio_variables_particules();                                              // check step 10
// Part of step 10, on the particle mesh: every valley an electron can carry
// into a material is on there; reports 9024 otherwise.
void valleys_across_materials();
void escritura_de_taula_de_relacio_malles_index();                                  // check step 11

// The energy range and divisions of the scattering-rate tables, which serve
// scattering and Klein tunnelling alike; reports 3047 or 3048 and returns
// false when the tables would have no energy step.
bool taula_dispersio_valida();

// PART 7: the four mesh sub-steps, each only while the error buffer is blank.
void traduccio_volum();

}  // namespace kestran

namespace kestran {

// Sum of 35 to the power of the cell type over the 8 cells around node
// (i, j, k) (cells with a negative index left out), and over the 24 cells
// that share a face with that 2x2x2 block (cells outside the mesh left out).
void suma_contigua_8(int32_t& sum, int32_t i, int32_t j, int32_t k);
void suma_externa_24(int32_t& sum, int32_t i, int32_t j, int32_t k);

}  // namespace kestran
