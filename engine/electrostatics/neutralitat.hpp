// Quasi-neutral contacts: the source and drain voltages that keep the two
// contact planes neutral, and the table of the source plane's charge against
// the contact's Fermi-level offset that the search walks.
#pragma once

#include <cstdint>

namespace kestran {

// Net charge densities of the first and the last x plane of the active region.
void cal_carga();

// Mean x field of charge set 0 over the cells of x plane i of the active region.
void cal_e(double& e, int32_t i);

// Closed-form contact voltages for the plane fields (e1, e2) with the present
// plane charges and layer widths; nothing is applied.
void voltatges_model(double e1, double e2, double& vs, double& vd);

// Applies the model voltages of (e1, e2), solves set 0 again and returns the
// squared mismatch between the asked and the solved plane fields.
void cal_rms(double& r, double e1, double e2, double& vs, double& vd);

// One neutrality step: windows, field search, Fermi-level walks or layer
// widths, and the relaxed source and drain voltages.
void min_rms(double& vs, double& vd);

// The Fermi-level walk or layer-width change of each contact after a search
// that settled on plane field e1 (source) or e2 (drain); k = Poisson step / time constant.
// The walk starts at the contact's table position (posicio_fermi_s or _d) and
// moves the level, between entries, by the share k of the charge it lacks.
// A layer width change divides by at least twice the plane charge's
// statistical error (soroll_s or _d) and is at most the share k of the width.
// True when the contact is stuck: the walk ran off an end of the table
// short of the charge it aimed at, the layer could not change, or the
// contact asks for fewer electrons at the bottom of its table while its
// plane holds more than twice its donors' electrons.
bool actualitza_font(double e1, double k);
bool actualitza_drenador(double e2, double k);

// Checks the neutrality settings, tabulates the source plane's charge against
// the Fermi-level offset, writes CAPACON<tag>.TXT and finds the lowest useful entry.
void calcul_capacitat_contacte();

}  // namespace kestran
