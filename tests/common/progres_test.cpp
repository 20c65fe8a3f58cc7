// Progress percentages, the texts of the progress block, the run header and
// the monitor block, and what "STATUS.TXT" receives.
#include "common/progres.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "fixtures/working_folder.hpp"

namespace kestran {
namespace {

using Progress = test::WorkingFolderTest;

// The percentages printed over a whole run of these loop sizes, in order.
std::vector<int32_t> printed(int32_t N, int32_t R, int32_t a, int32_t b, int32_t offset = 0) {
  auto& vb = varsimul_bucle;
  auto& c2 = varsimul_clasica2;
  varsimul_clasica.npassos_total = N;
  vb.nrepeticions = R;
  vb.icanvi_ini = a;
  vb.icanvi_fi = b;
  contact2.percent_anterior = -1;
  std::vector<int32_t> out;
  for (c2.irepeticio = 0; c2.irepeticio <= R; ++c2.irepeticio)
    for (vb.icanvi = a; vb.icanvi <= b; ++vb.icanvi) {
      c2.offset_progres = offset;
      for (c2.ipas = 1; c2.ipas <= N; ++c2.ipas) {
        const int32_t before = contact2.percent_anterior;
        ::testing::internal::CaptureStdout();
        pas_progres();
        ::testing::internal::GetCapturedStdout();
        if (contact2.percent_anterior != before) out.push_back(contact2.percent);
      }
    }
  return out;
}

std::vector<int32_t> range(int32_t from, int32_t to, int32_t step = 1) {
  std::vector<int32_t> v;
  for (int32_t p = from; p <= to; p += step) v.push_back(p);
  return v;
}

TEST_F(Progress, PercentagesOverARun) {
  // One repetition of 200 steps: every percentage once, 0 to 100.
  EXPECT_EQ(printed(200, 0, 0, 0), range(0, 100));
  // 50 steps: the even ones.
  EXPECT_EQ(printed(50, 0, 0, 0), range(2, 100, 2));
  // Two repetitions: the second starts at floor(100 (N + 1) / 2N) = 50.
  const auto two = printed(200, 1, 0, 0);
  EXPECT_EQ(two, range(0, 100));
  // Three sweep steps 2..4 of 100 steps: step 3 starts at floor(100 * 101 / 300) = 33.
  const auto sweeps = printed(100, 0, 2, 4);
  EXPECT_EQ(sweeps.front(), 0);
  EXPECT_EQ(sweeps.back(), 100);
  EXPECT_EQ(sweeps.size(), 101u);
  // An offset shifts the count (the contact pre-run adds to it).
  EXPECT_EQ(printed(100, 0, 0, 0, 50).front(), 51);
}

TEST_F(Progress, PercentageInSixtyFourBits) {
  // T = 10001 x 2e9 steps is far beyond 32 bits.
  auto& c2 = varsimul_clasica2;
  varsimul_clasica.npassos_total = 2000000000;
  varsimul_bucle.nrepeticions = 10000;
  c2.irepeticio = 5000;
  c2.ipas = 2000000000;
  EXPECT_EQ(percentatge_progres(), 50);  // (5001 N) / (10001 N) = 50.005 %
  c2.irepeticio = 10000;
  EXPECT_EQ(percentatge_progres(), 100);
  // Extra steps of the pre-run enlarge both the count and the total.
  varsimul_clasica.npassos_total = 100;
  varsimul_clasica.npassos_extra = 100;
  varsimul_bucle.nrepeticions = 0;
  c2.irepeticio = 0;
  c2.ipas = 100;
  EXPECT_EQ(percentatge_progres(), 50);
  // No steps at all: no percentage to divide out.
  varsimul_clasica.npassos_total = varsimul_clasica.npassos_extra = 0;
  EXPECT_EQ(percentatge_progres(), 0);
}

TEST_F(Progress, ProgressBlockText) {
  const std::string stars = " " + std::string(44, '*');
  EXPECT_EQ(bloc_progres(50), (std::vector<std::string>{stars, " *  SIMULATED TIME:           50  %   *", stars, ""}));
  EXPECT_EQ(bloc_progres(100)[1], " *  SIMULATED TIME:          100  %   *");

  obre_fitxer_estat();
  ::testing::internal::CaptureStdout();
  escriu_progres(7);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string block = stars + "\n *  SIMULATED TIME:            7  %   *\n" + stars + "\n\n";
  EXPECT_EQ(out, block);
  // Visible in the file at once, before the file is closed.
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), block);
}

TEST_F(Progress, RunHeaderWithTheStatusFileWording) {
  varsimul_clasica.npassos_total = 1000;
  varsimul_bucle.nrepeticions = 2;
  varsimul_clasica2.irepeticio = 1;
  varsimul_bucle.icanvi_ini = 3;
  varsimul_bucle.icanvi_fi = 5;
  varsimul_bucle.icanvi = 4;
  flags.flag_injeccio_continua = 1;
  obre_fitxer_estat();
  ::testing::internal::CaptureStdout();
  capcalera_execucio();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string rest =
      " number of repetitions: from 0 to            2  actually doing:           1\n";
  const std::string injection =
      " Continous injection of electrons is:            1\n"
      " Discrete injection of electrons is:            0\n";
  EXPECT_EQ(out, " number of temporal steps: from 1 to         1000\n" + rest +
                     " number of reservoir changes: from            3  to            5  actually doing:           4\n" +
                     injection);
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"),
            " nunber of temporal steps:from 1 to         1000\n" + rest +
                " number of reservoirs changes: from            3  to            5  actually doing:           4\n" +
                injection);
}

TEST_F(Progress, MonitorBlockAndItsCountCheck) {
  ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, 3), 0);
  definicionsdeldispositiu2.pb(2).energia = 0.25;
  contactes_netre.v_drenador = 0.5;
  contactes_netre.v_font = -1;
  varsimul_clasica2.ipas = 40;
  contact.dtscho = 1e-15;
  auto& b = blank;
  b.nd4 = 2;
  b.nd1 = 1;
  b.ne4l4 = 3;
  b.ne1l4 = 4;
  b.ne4l1 = 5;
  b.ne1l1 = 6;
  varcorrent3.corrent_ramo1d = 1.5e-6;
  varcorrent3.energia_intercanviada = 2;
  antisimetria.nactives = 3;

  const std::string head =
      " ********************************************\n"
      "  VOLT FACE 1=  0.50000000000000000       VOLT FACE 4=  -1.0000000000000000     \n"
      "  # OF ITERATION=          40  TIME= " + list_double(40 * 1e-15) + "\n"
      "  ND4=           2  ND1=           1\n"
      "  NE4L4=           3  NE1L4=           4\n"
      "  NE4L1=           5  NE1L1=           6\n"
      " 1D RAMO CURRENT= " + list_double(1.5e-6) + "\n";
  const std::string tail = " **************************************\n";
  struct Case {
    int32_t par_monitor, optical;
    std::string middle;
  } cases[] = {
      {-1, 0, ""},
      {2, 0, " ENECIN=  0.25000000000000000     \n"},
      {-1, 1, ""},  // the optical power file switch does not print it
      {2, -1, " ENECIN=  0.25000000000000000     \n OPTICAL POWER=   2.0000000000000000     \n"},
  };
  for (const auto& c : cases) {
    varsimul_clasica2.par_monitor = c.par_monitor;
    flags_grafiques.flag_optical_power = c.optical;
    obre_fitxer_estat();
    ::testing::internal::CaptureStdout();
    bloc_monitor();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, head + c.middle + tail) << c.par_monitor << " " << c.optical;
    EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), out);
  }

  // A count that does not add up is reported on standard output alone.
  antisimetria.nactives = 4;
  varsimul_clasica2.par_monitor = -1;
  flags_grafiques.flag_optical_power = 0;
  obre_fitxer_estat();
  ::testing::internal::CaptureStdout();
  bloc_monitor();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string check =
      " KESTRAN RUN ERROR [] IN THE NUMBER  OF PARTICLES: active:           4  drain:           1  source:           2\n";
  EXPECT_EQ(out, head + tail + check);
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), head + tail);
}

TEST_F(Progress, StatusFileHoldsEveryBlockInOrder) {
  obre_fitxer_estat();
  escriu_linia_estat(" FIRST");
  escriu_bloc_estat({" A", " B"});
  escriu_bloc_estat({" C"});
  escriu_linia_estat(" LAST");
  tanca_fitxer_estat();
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), " FIRST\n A\n B\n C\n LAST\n");
  // A new run starts the file afresh.
  obre_fitxer_estat();
  tanca_fitxer_estat();
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), "");
}

TEST_F(Progress, StatusFileThatCannotBeWrittenStopsTheRun) {
  test::fs::create_directory(dir_ / "STATUS.TXT");  // a folder in its place
  int status = 0;
  ::testing::internal::CaptureStdout();
  try {
    obre_fitxer_estat();
  } catch (const EngineStop& s) {
    status = s.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  EXPECT_EQ(out, " KESTRAN RUN ERROR [] THE FILE STATUS.TXT CANNOT BE CREATED\n");
}

// The status file lies in the output folder, which the run's lock holds, so
// two runs started from one working folder keep their lines apart.
TEST_F(Progress, StatusFileGoesToTheOutputFolder) {
  test::fs::create_directories(dir_ / "one");
  test::fs::create_directories(dir_ / "two");
  for (const char* folder : {"one/", "two/"}) {
    volum.carpeta_sortida = folder;
    obre_fitxer_estat();
    escriu_bloc_estat({std::string(" RUN ") + folder});
    tanca_fitxer_estat();
  }
  EXPECT_EQ(read_file(dir_ / "one" / "STATUS.TXT"), " RUN one/\n");
  EXPECT_EQ(read_file(dir_ / "two" / "STATUS.TXT"), " RUN two/\n");
  EXPECT_FALSE(test::fs::exists(dir_ / "STATUS.TXT"));
}

// A run that ends without closing its status file (a stop caught by its
// caller) leaves it to the reset of the blocks: the next run's lines go to
// its own folder.
TEST_F(Progress, StatusFileLeftOpenGoesWithTheBlocks) {
  test::fs::create_directories(dir_ / "one");
  test::fs::create_directories(dir_ / "two");
  volum.carpeta_sortida = "one/";
  obre_fitxer_estat();
  escriu_linia_estat(" RUN one/");
  reset_blocks();
  volum.carpeta_sortida = "two/";
  escriu_linia_estat(" RUN two/");
  tanca_fitxer_estat();
  EXPECT_EQ(read_file(dir_ / "one" / "STATUS.TXT"), " RUN one/\n");
  EXPECT_EQ(read_file(dir_ / "two" / "STATUS.TXT"), " RUN two/\n");
}

}  // namespace
}  // namespace kestran
