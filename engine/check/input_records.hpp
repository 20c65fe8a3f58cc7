// The flat records in which a design is handed to the design check. Both
// programs build them in memory, so their byte layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestran {

inline constexpr int kRecordProps = 1000;

// One property line. Texts are blank-padded, never NUL-terminated; a text left
// empty by the caller holds zero bytes.
struct propietat {
  char help[300];
  char name[20];
  double value;  // boolean 0/1, integer or choice index as a whole number, real as is
  int32_t type;  // 0 bool, 1 int, 2 and 3 real, 4 choice
  int32_t unused_;
};

struct volum_entrada {
  propietat propietats[kRecordProps];
  char name[20];
  int32_t unused0_;
  double xmin, ymin, zmin;  // lower corner [m], already scaled by the caller
  double xmax, ymax, zmax;  // upper corner [m]
  int32_t ix1, iy1, iz1;    // first cell per axis (1)
  int32_t ix2, iy2, iz2;    // last cell per axis (the cell counts)
  int32_t material;         // material number
  int32_t unused1_;
};

struct material_entrada {
  propietat propietats[kRecordProps];
  char name[20];
  int32_t material;  // material number; volumes refer to the material by it
};

struct atom_entrada {
  double x, y, z;
  int32_t material;
  int32_t noffset;  // basis offset the atom stands on, 0 for a lattice point
  int32_t ivol;     // position of the atom's volume in the caller's list, from 0
  int32_t unused_;
};

static_assert(sizeof(propietat) == 336);
static_assert(offsetof(propietat, name) == 300);
static_assert(offsetof(propietat, value) == 320);
static_assert(offsetof(propietat, type) == 328);

static_assert(sizeof(volum_entrada) == 336104);
static_assert(offsetof(volum_entrada, name) == 336000);
static_assert(offsetof(volum_entrada, xmin) == 336024);
static_assert(offsetof(volum_entrada, ymin) == 336032);
static_assert(offsetof(volum_entrada, zmin) == 336040);
static_assert(offsetof(volum_entrada, xmax) == 336048);
static_assert(offsetof(volum_entrada, zmax) == 336064);
static_assert(offsetof(volum_entrada, ix1) == 336072);
static_assert(offsetof(volum_entrada, ix2) == 336084);
static_assert(offsetof(volum_entrada, iz2) == 336092);
static_assert(offsetof(volum_entrada, material) == 336096);

static_assert(sizeof(material_entrada) == 336024);
static_assert(offsetof(material_entrada, name) == 336000);
static_assert(offsetof(material_entrada, material) == 336020);

static_assert(sizeof(atom_entrada) == 40);
static_assert(offsetof(atom_entrada, material) == 24);
static_assert(offsetof(atom_entrada, noffset) == 28);
static_assert(offsetof(atom_entrada, ivol) == 32);

// A property list addressed by 1-based position. A position beyond the list
// reads 0.0, exactly what the engine's zeroed tables yield, so a short list
// from the design program is never read past its end.
struct PropList {
  const propietat* p = nullptr;
  int32_t n = 0;
  double value(int pos) const { return (p && pos >= 1 && pos <= n) ? p[pos - 1].value : 0.0; }
};

// The properties of one volume or material record: all 1000 slots are part of
// the record, so any position 1..1000 is readable.
inline PropList props_of(const volum_entrada& v) { return {v.propietats, kRecordProps}; }
inline PropList props_of(const material_entrada& m) { return {m.propietats, kRecordProps}; }

}  // namespace kestran
