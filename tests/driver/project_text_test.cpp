// The test-side project writer: what it writes, the engine's reader reads
// back into the same records; and the shipped diode example is the fixture's device.
#include "fixtures/project_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/diode_gaas.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

using ProjectText = test::ReaderTest;
using test::ReaderRun;

std::string name20(const char (&n)[20]) { return std::string(n, 20); }

// Every record of `d` against what the reader put into its tables.
void expect_read_back(const test::Design& d, const test::ProjectTextOptions& o) {
  const taules_entrada& t = input_tables();
  auto same_list = [](const propietat* want, const propietat* got, int n, const char* what) {
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(got[k].type, test::written_type(want[k])) << what << " record " << k + 1;
      EXPECT_EQ(got[k].value, want[k].value) << what << " record " << k + 1;
    }
  };

  ASSERT_EQ(t.nparametres, static_cast<int>(d.parametres.size()));
  same_list(d.parametres.data(), t.inparametres.data(), t.nparametres, "global");

  ASSERT_EQ(t.nmaterials, static_cast<int>(d.materials.size()));
  EXPECT_EQ(t.npm, d.innpm);
  for (std::size_t m = 0; m < d.materials.size(); ++m) {
    const material_entrada& got = t.inmaterials(static_cast<long>(m + 1));
    EXPECT_EQ(name20(got.name), name20(d.materials[m].name));
    EXPECT_EQ(got.material, d.materials[m].material);
    same_list(d.materials[m].propietats, got.propietats, d.innpm, "material");
  }

  ASSERT_EQ(t.nvolums, static_cast<int>(d.volums.size()));
  EXPECT_EQ(t.npv, d.innpv);
  for (std::size_t k = 0; k < d.volums.size(); ++k) {
    const volum_entrada& want = d.volums[k];
    const volum_entrada& got = t.involums(static_cast<long>(k + 1));
    EXPECT_EQ(name20(got.name), name20(want.name));
    EXPECT_EQ(got.material, want.material);
    EXPECT_EQ(got.ix1, 1);
    EXPECT_EQ(got.iy1, 1);
    EXPECT_EQ(got.iz1, 1);
    EXPECT_EQ(got.ix2, want.ix2 - want.ix1 + 1);
    EXPECT_EQ(got.iy2, want.iy2 - want.iy1 + 1);
    EXPECT_EQ(got.iz2, want.iz2 - want.iz1 + 1);
    // Corners come back as design unit times scale: equal to a few ulps.
    EXPECT_DOUBLE_EQ(got.xmin, want.xmin);
    EXPECT_DOUBLE_EQ(got.ymin, want.ymin);
    EXPECT_DOUBLE_EQ(got.zmin, want.zmin);
    EXPECT_DOUBLE_EQ(got.xmax, want.xmax);
    EXPECT_DOUBLE_EQ(got.ymax, want.ymax);
    EXPECT_DOUBLE_EQ(got.zmax, want.zmax);
    same_list(want.propietats, got.propietats, d.innpv, want.name);
  }

  ASSERT_EQ(t.natoms, static_cast<int>(d.atoms.size()));
  for (std::size_t a = 0; a < d.atoms.size(); ++a) {
    const atom_entrada& want = d.atoms[a];
    const atom_entrada& got = t.inatoms(static_cast<long>(a + 1));
    EXPECT_DOUBLE_EQ(got.x, want.x);
    EXPECT_DOUBLE_EQ(got.y, want.y);
    EXPECT_DOUBLE_EQ(got.z, want.z);
    EXPECT_EQ(got.material, want.material);
    EXPECT_EQ(got.noffset, want.noffset);
    EXPECT_EQ(got.ivol, want.ivol);
  }
  (void)o;
}

TEST_F(ProjectText, DiodeReadsBackIntoTheSameRecords) {
  test::Design d = test::diode_gaas({.scattering = true, .current_box = true});
  d.atoms.resize(3);
  d.atoms[0] = {1e-9, 2e-9, 3e-9, 1, 0, 0, 0};
  d.atoms[1] = {-4e-9, 5e-9, 6.5e-9, 2, 3, 0, 0};
  d.atoms[2] = {0, 0, 1e-9, 3, 0, 8, 0};
  struct Case {
    const char* eol;
    double scale;
  } cases[] = {{"\r\n", 1e-10}, {"\n", 1e-9}, {"\r\n", 2.5e-9}};
  for (const Case& c : cases) {
    test::ProjectTextOptions o;
    o.eol = c.eol;
    o.scale[0] = o.scale[1] = o.scale[2] = c.scale;
    const std::string text = test::project_text(d, o);
    // Every line ends as asked; no other line end sneaks in.
    const std::string other = std::string(c.eol) == "\n" ? "\r" : "\n\n";
    EXPECT_EQ(text.find(other), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - std::string(c.eol).size()), c.eol);
    ReaderRun r = read_only(text);
    ASSERT_FALSE(r.stop) << r.out;
    expect_read_back(d, o);
  }
}

TEST_F(ProjectText, ChoicesConditionsAndWrittenForms) {
  // A choice with two conditions, the first holding one sub-property: four
  // records but a single entry of the category.
  test::Design d(0, 0, 0, 0, 6);
  auto set = [&](int k, int32_t type, double value) {
    d.parametres[k].type = type;
    d.parametres[k].value = value;
  };
  set(0, 4, 2);        // choice of two
  set(1, 1, 0);        // condition: one sub-property, not chosen
  set(2, 2, -2.5e-9);  // its sub-property
  set(3, 0, 1);        // condition: no sub-property, chosen
  set(4, 0, 1234567);  // zeroed type, big integer value: written as an integer
  set(5, 0, 0.123456789);  // zeroed type, real value: written as a real, six digits
  std::memcpy(d.parametres[0].name, "MODEL", 5);
  const std::string text = test::project_text(d, {.eol = "\n"});
  EXPECT_EQ(text,
            "1\nP 1\n3 General\n"
            "MODEL 4 2 \nP2 1 0\nP3 2 -2.5e-09 \nP4 0 1\nP5 1 1234567 \nP6 2 0.123457 \n"
            "M 0\nV 1e-10 1e-10 1e-10 0\n");
  ReaderRun r = read_only(text);
  ASSERT_FALSE(r.stop) << r.out;
  const taules_entrada& t = input_tables();
  ASSERT_EQ(t.nparametres, 6);
  EXPECT_EQ(t.inparametres(3).value, -2.5e-9);
  EXPECT_EQ(t.inparametres(5).value, 1234567.0);
  EXPECT_EQ(t.inparametres(6).value, 0.123457);  // the writer's six digits
}

// The shipped diode example is built from the catalogues by the design
// program's model (tests/examples); it is the device of the shared fixture
// with the cells along x cut to 4 nm, within the Debye length of its n+
// regions (so its n+ regions are 40 nm and the device 200 nm long), and
// every coordinate across three times the fixture's (a 30 nm square channel
// between 30 nm walls, so that enough electrons carry its current): the
// same volumes, cells across, volume kinds and particle settings, read back
// by the engine's reader.
TEST_F(ProjectText, DiodeExampleIsTheFixtureDeviceOnAFinerGrid) {
  const std::string path = std::string(KESTRAN_TEST_DIR) + "/../examples/diode_gaas.txt";
  ReaderRun r = run({path, folder_}, false);
  ASSERT_FALSE(r.stop) << r.out;
  const test::Design want = test::diode_gaas();
  const taules_entrada& t = input_tables();
  ASSERT_EQ(t.nvolums, static_cast<int32_t>(want.volums.size()));
  ASSERT_EQ(t.nparametres, test::kDiodeGlobalProps);
  ASSERT_EQ(t.npv, test::kDiodeVolumeProps);
  ASSERT_EQ(t.npm, test::kDiodeMaterialProps);
  // Along x (nm, cells): contacts of one 10 nm cell, 4 nm cells in between.
  const struct {
    double xmin, xmax;
    int cells;
  } along_x[9] = {{0, 10, 1},    {10, 50, 10},  {50, 150, 25}, {150, 190, 10}, {190, 200, 1},
                  {10, 190, 45}, {10, 190, 45}, {10, 190, 45}, {10, 190, 45}};
  for (int n = 1; n <= t.nvolums; ++n) {
    const volum_entrada& got = t.involums(n);
    const volum_entrada& w = want.volums[n - 1];
    EXPECT_EQ(name20(got.name), name20(w.name)) << n;
    const double across = 3;
    const double corners[6][2] = {{got.xmin, along_x[n - 1].xmin * 1e-9},
                                  {got.ymin, across * w.ymin},
                                  {got.zmin, across * w.zmin},
                                  {got.xmax, along_x[n - 1].xmax * 1e-9},
                                  {got.ymax, across * w.ymax},
                                  {got.zmax, across * w.zmax}};
    for (const auto& c : corners) EXPECT_NEAR(c[0], c[1], 1e-12 * 220e-9) << name20(w.name);
    EXPECT_EQ(got.ix2, along_x[n - 1].cells) << n;
    EXPECT_EQ(got.iy2, w.iy2) << n;
    EXPECT_EQ(got.iz2, w.iz2) << n;
    // The volume kind: electrons, internal, DC contact with its bias, zero-field wall.
    for (int pos : {2, 5, 22, 24, 45}) EXPECT_EQ(got.propietats[pos - 1].value, w.propietats[pos - 1].value) << n << " " << pos;
  }
  // The particle settings and time step of the fixture's classical run; the
  // run length and the injection grid are the example's own.
  for (int pos : {5, 9, 11, 47, 63}) EXPECT_EQ(t.inparametres(pos).value, want.parametres[pos - 1].value) << pos;
}

}  // namespace
}  // namespace kestran
