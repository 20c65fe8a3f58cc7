#include "results/result.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "common/result_file.hpp"
#include "fixtures/stop_text.hpp"
#include "results/result_fixture.hpp"
#include "transport/scattering.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using test::files_in;
using test::lines_of;
using test::read_all;
using test::ResultFiles;
using test::stop_text;
namespace fs = std::filesystem;

TEST(ResultNumbers, FormsOfTheResultFiles) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {e13_5(1), " 0.10000E+001"},
      {e13_5(123456), " 0.12346E+006"},
      {e13_5(0), " 0.00000E+000"},
      {e13_5(-0.0), " 0.00000E+000"},
      {e13_5(-0.0015), "-0.15000E-002"},
      {e13_5(9.999996), " 0.10000E+002"},  // rounding carries into the exponent
      {e17_9(to_single(1e-16)), " 0.100000002E-015"},
      {e12_4(0), " 0.0000E+000"},
      {e12_4(1e-6), " 0.1000E-005"},
      {e13_6(1e-15), " 0.100000E-14"},
      {e13_6(0), " 0.000000E+00"},
      {e13_6(2.5e-150), " 0.250000-149"},
      {e13_5(std::numeric_limits<double>::quiet_NaN()), "          NaN"},
      {e13_5(std::numeric_limits<double>::infinity()), "    +Infinity"},
      {e13_5(-std::numeric_limits<double>::infinity()), "    -Infinity"},
      {fmt_i(5, 99999), "99999"},
      {fmt_i(5, 100000), "*****"},
      {fmt_i(5, -42), "  -42"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(ResultFiles, AllSwitchesOffTouchNoFile) {
  current_box({1, 2});
  open_ficheros();
  close_ficheros();
  EXPECT_TRUE(files_in(dir_).empty());
}

TEST_F(ResultFiles, NamesAndOrderOfTheEvolutionFiles) {
  auto& fg = flags_grafiques;
  fg.flag_corrent = fg.flag_corrent1overl = fg.flag_trajectoria = fg.flag_particules_out = 1;
  fg.flag_neutrality_out = fg.flag_reservoir_out = fg.flag_waveguide_out = fg.flag_optical_power = 1;
  current_box({1, 7, 100});
  open_ficheros();
  // The last name composed is the last file opened.
  EXPECT_EQ(volum.nom_fitxer, volum.carpeta_sortida + "OPTICAL_POWER1010001.TXT");
  close_ficheros();
  const std::vector<std::string> want = {
      "CURRENT1010001.TXT",       "CURRENT1OVERL1010001.TXT",  "CUR_V_101_AND_1010001.TXT",
      "CUR_V_107_AND_1010001.TXT", "CUR_V_200_AND_1010001.TXT", "NEUTRALITY1010001.TXT",
      "OPTICAL_POWER1010001.TXT", "PARTICLES1010001.TXT",      "RESERVOIR1010001.TXT",
      "TRAJECTORY1010001.TXT",    "WAVEGUIDE_IR1_1010001.TXT", "WAVEGUIDE_IR4_1010001.TXT"};
  EXPECT_EQ(files_in(dir_), want);
}

// Descriptors this process holds open on files of the folder.
std::size_t open_in(const fs::path& dir) {
  std::size_t n = 0;
  const std::string prefix = fs::canonical(dir).string() + "/";
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(prefix)) ++n;
  }
  return n;
}

// Every evolution file the step opens is let go by the step's close (which
// checks what it wrote) and by the discard after a stopped run: a file left
// open would keep unchecked records past "Simulation ended correctly".
TEST_F(ResultFiles, EveryEvolutionFileOpenedIsClosed) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
  auto& fg = flags_grafiques;
  fg.flag_corrent = fg.flag_corrent1overl = fg.flag_trajectoria = fg.flag_particules_out = 1;
  fg.flag_neutrality_out = fg.flag_reservoir_out = fg.flag_waveguide_out = fg.flag_optical_power = 1;
  current_box({1, 7, 100});
  for (const bool discard : {false, true}) {
    open_ficheros();
    EXPECT_EQ(open_in(dir_), 12u) << discard;
    flush_ficheros();
    if (discard)
      descarta_ficheros();
    else
      close_ficheros();
    EXPECT_EQ(open_in(dir_), 0u) << discard;
  }
  EXPECT_EQ(files_in(dir_).size(), 12u);
}

TEST_F(ResultFiles, WithoutVolumeEntriesOnlyTheCurrentFileOpens) {
  flags_grafiques.flag_corrent = 1;
  current_box({});
  open_ficheros();
  close_ficheros();
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"CURRENT1010001.TXT"});
}

TEST_F(ResultFiles, AFolderWithoutSeparatorIsAPlainPrefix) {
  flags_grafiques.flag_particules_out = 1;
  volum.carpeta_sortida = (dir_ / "out").string();
  open_ficheros();
  close_ficheros();
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"outPARTICLES1010001.TXT"});
}

// Field lines far longer than the buffer: every field and line end arrives
// once and in order, whatever line a refill falls in, for field widths that
// straddle the refill point differently.
TEST_F(ResultFiles, FieldLinesLongerThanTheBufferArriveWhole) {
  for (int w : {13, 17}) {
    std::string expected;
    {
      ResultFile f;
      f.open(result_name("FIELDLINES", false));
      FieldLines out(f);
      for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (int c = 0; c < 1 + i % 7; ++c) {
          const double v = (i + 1) * 1.2345e-7 * (c % 2 ? -1 : 1);
          out.e(w, 5, 3, v);
          line += (c ? " " : "") + fmt_e(w, 5, 3, v);
        }
        out.end_line();
        expected += line + "\r\n";
      }
    }
    EXPECT_EQ(read_all(file("FIELDLINES.TXT")), expected) << w;
  }
}

// An older run's file is emptied at open, even when no record follows.
TEST_F(ResultFiles, AnExistingFileIsTruncatedAtOpen) {
  {
    std::ofstream old(file("PARTICLES1010001.TXT"));
    old << "an older run's lines\nmore of them\n";
  }
  flags_grafiques.flag_particules_out = 1;
  open_ficheros();
  close_ficheros();
  EXPECT_EQ(read_all(file("PARTICLES1010001.TXT")), "");
}

TEST_F(ResultFiles, AFileThatCannotBeCreatedStopsTheRunNamingIt) {
  flags_grafiques.flag_corrent1overl = 1;
  volum.carpeta_sortida = (dir_ / "missing" / "").string();
  ::testing::internal::CaptureStdout();
  try {
    open_ficheros();
    ::testing::internal::GetCapturedStdout();
    FAIL() << "no stop";
  } catch (const EngineStop& s) {
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(s.status, kExitOk);
    const std::string name = volum.carpeta_sortida + "CURRENT1OVERL1010001.TXT";
    EXPECT_NE(out.find("KESTRAN RUN ERROR [] THE FILE " + name + " CANNOT BE CREATED"), std::string::npos) << out;
  }
}

// Records fall due on whole multiples of the interval's magnitude; 0 never does.
TEST_F(ResultFiles, DueRule) {
  auto& fg = flags_grafiques;
  fg.flag_corrent1overl = 1;
  contact.dtscho = 1e-15;
  open_ficheros();
  struct Case {
    int32_t interval, ipas;
    bool due;
  };
  const Case cases[] = {{3, 7, false}, {3, 9, true}, {-3, 9, true}, {-3, 8, false}, {1, 1, true}, {0, 5, false}};
  std::size_t n = 0;
  for (const Case& c : cases) {
    fg.int_corrent1overl = c.interval;
    varsimul_clasica2.ipas = c.ipas;
    write_evolucio();
    n += c.due;
  }
  close_ficheros();
  EXPECT_EQ(lines_of(file("CURRENT1OVERL1010001.TXT")).size(), n);
}

TEST_F(ResultFiles, CurrentRecordsAndTheirResets) {
  auto& fg = flags_grafiques;
  fg.flag_corrent = 1;
  fg.int_corrent = 5;
  contact.dtscho = 2e-16;
  current_box({3});
  auto& vc = varcorrent2;
  for (DArray1* a : {&vc.ramocond, &vc.ramodesp, &vc.direcond, &vc.diredesp}) ASSERT_EQ(a->allocate(1, 6), 0);
  auto& pv = definicionsdeldispositiu2.pv;
  open_ficheros();
  for (int32_t step = 1; step <= 10; ++step) {
    varsimul_clasica2.ipas = step;
    // 1 uA through face 2 in every step; face 5 carries -2 uA only in the first interval.
    pv(2, 1).corrent += 1e-6;
    if (step <= 5) pv(5, 1).corrent += -2e-6;
    pv(1, 1).corrent_total += 3e-6;
    write_evolucio();
  }
  close_ficheros();

  const auto cur = lines_of(file("CURRENT1010001.TXT"));
  ASSERT_EQ(cur.size(), 2u);
  std::string want = e17_9(to_single(5 * 2e-16));
  for (int i = 0; i < 24; ++i) want += " " + std::string(" 0.0000E+000");
  EXPECT_EQ(cur[0], want);
  EXPECT_EQ(cur[0].size(), 17u + 24u * 13u);

  const auto vol = lines_of(file("CUR_V_103_AND_1010001.TXT"));
  ASSERT_EQ(vol.size(), 2u);
  EXPECT_EQ(vol[0], " 0.100000000E-014  0.0000E+000  0.1000E-005  0.0000E+000  0.0000E+000 -0.2000E-005  0.0000E+000"
                    "  0.3000E-005");
  // The second interval starts from zero.
  EXPECT_EQ(vol[1], " 0.200000001E-014  0.0000E+000  0.1000E-005  0.0000E+000  0.0000E+000  0.0000E+000  0.0000E+000"
                    "  0.3000E-005");
  EXPECT_EQ(pv(2, 1).corrent, 0.0);
  EXPECT_EQ(pv(1, 1).corrent_total, 0.0);
}

TEST_F(ResultFiles, CurrentOneOverLRecord) {
  auto& fg = flags_grafiques;
  fg.flag_corrent1overl = 1;
  fg.int_corrent1overl = 2;
  contact.dtscho = 1e-15;
  open_ficheros();
  varcorrent3.corrent_ramo1d = 1.5e-7;
  varsimul_clasica2.ipas = 1;
  write_evolucio();
  varcorrent3.corrent_ramo1d += 1.5e-7;  // summed, not divided by the interval
  varsimul_clasica2.ipas = 2;
  write_evolucio();
  close_ficheros();
  EXPECT_EQ(lines_of(file("CURRENT1OVERL1010001.TXT")), std::vector<std::string>{" 0.200000001E-014  0.30000E-006"});
  EXPECT_EQ(varcorrent3.corrent_ramo1d, 0.0);
}

// An OPTICAL_POWER record every time step of 1 fs, two materials with their event counters.
void optical_power_file() {
  auto& fg = flags_grafiques;
  fg.flag_optical_power = 1;
  fg.int_optical_power = 1;
  contact.dtscho = 1e-15;
  malles.nmat = 2;
  ASSERT_EQ(definicionsdeldispositiu1.mate.allocate(0, 2), 0);
  ASSERT_EQ(probabilitat.nms.allocate(1, 2, 1, 10), 0);
}

TEST_F(ResultFiles, OpticalPowerRecord) {
  ASSERT_NO_FATAL_FAILURE(optical_power_file());
  auto& mate = definicionsdeldispositiu1.mate;
  open_ficheros();
  // No enabled slot: time, power and two blanks.
  varsimul_clasica2.ipas = 1;
  varcorrent3.energia_intercanviada = 0.25;
  write_evolucio();
  // Slot 3 of material 1 and slot 10 of material 2; a count of 5 digits
  // touches the previous group, one of 6 digits prints as asterisks.
  mate(1).slot_on(3) = 1;
  mate(2).slot_on(10) = 1;
  probabilitat.nms(1, 3) = 12345;
  probabilitat.nms(2, 10) = 123456;
  probabilitat.nms(2, 4) = 7;  // slot off: not written, still reset
  varsimul_clasica2.ipas = 2;
  write_evolucio();
  close_ficheros();
  const auto l = lines_of(file("OPTICAL_POWER1010001.TXT"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], " 0.100000000E-014  0.25000E+000   ");
  EXPECT_EQ(l[1], " 0.200000001E-014  0.00000E+000 12345     1     3*****     2    10  ");
  for (int32_t m = 1; m <= 2; ++m)
    for (int32_t s = 1; s <= 10; ++s) EXPECT_EQ(probabilitat.nms(m, s), 0);
}

// A run without scattering has no event counters: its enabled slots count none.
TEST_F(ResultFiles, OpticalPowerRecordWithoutScatteringCountsNoEvents) {
  ASSERT_NO_FATAL_FAILURE(optical_power_file());
  probabilitat.nms.deallocate();
  definicionsdeldispositiu1.mate(1).slot_on(3) = 1;
  open_ficheros();
  varsimul_clasica2.ipas = 1;
  write_evolucio();
  close_ficheros();
  EXPECT_EQ(lines_of(file("OPTICAL_POWER1010001.TXT")),
            std::vector<std::string>{" 0.100000000E-014  0.00000E+000     0     1     3  "});
}

// Lines that cannot reach the disk (a full disk) stop the run naming the
// file: at a flush or close of an evolution file, and, for a writer's local
// file that closes by going out of scope, at the check the run makes before
// it reports success.
TEST(ResultFileWrites, LostLinesStopTheRunNamingTheFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string error = " KESTRAN RUN ERROR [] CANNOT WRITE FILE /dev/full";
  {
    ResultFile f;
    f.open("/dev/full");
    f.line("0.1");
    EXPECT_EQ(stop_text([&] { f.flush(); }), error);
  }
  check_result_files();  // the stop above was the report: nothing kept
  {
    ResultFile f;
    f.open("/dev/full");
    f.line("0.1");
    EXPECT_EQ(stop_text([&] { f.close(); }), error);
    EXPECT_FALSE(f.is_open());
  }
  {
    ResultFile f;
    f.open("/dev/full");
    f.write("0.1\r\n", 5);
  }
  EXPECT_EQ(stop_text([] { check_result_files(); }), error);
  EXPECT_EQ(stop_text([] { check_result_files(); }), "(no stop)");
}

// What reaches the file while it is still being written is whole lines, so
// that a run killed at any moment leaves whole records.
TEST_F(ResultFiles, LinesReachTheFileWhole) {
  const fs::path path = dir_ / "LINES.TXT";
  ResultFile f;
  f.open(path.string());
  const std::string record(37, '7');
  for (int n = 0; n < 20000; ++n) f.line(record);
  const auto size = fs::file_size(path);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size % (record.size() + 2), 0u) << size;
  f.flush();
  EXPECT_EQ(fs::file_size(path), 20000 * (record.size() + 2));
  f.close();
}

// The Klein tunnellings from band -1 to +1 are slot 10's count of their
// material. Material 1 has slot 4 on; material 2 slot 1 on and slot 10 off in
// every row.
TEST_F(ResultFiles, OpticalPowerRecordShowsTheKleinTunnellings) {
  ASSERT_NO_FATAL_FAILURE(optical_power_file());
  auto& mate = definicionsdeldispositiu1.mate;
  auto& pr = probabilitat;
  ASSERT_EQ(pr.nms_klein.allocate(1, 2, 1, 2), 0);
  mate(1).slot_on(4) = 1;
  mate(1).slot_code(4) = 21;
  mate(2).slot_on(1) = 1;
  mate(2).slot_code(1) = 81;
  struct Row {
    const char* what;
    int32_t klein, on10, code10, nms10;
    std::string groups;
  } rows[] = {
      {"Klein off: no change", 0, 1, 21, 2, "    5     1     4    2     1    10    6     2     1"},
      {"slot 10 off: its group is written and holds the tunnellings", 1, 0, 21, 0,
       "    5     1     4    3     1    10    6     2     1    1     2    10"},
      {"slot 10 on as the Klein slot: the tunnellings are its count", 1, 1, 1, 0,
       "    5     1     4    3     1    10    6     2     1    1     2    10"},
      {"slot 10 with a mechanism: its events, then the tunnellings as slot 11", 1, 1, 21, 2,
       "    5     1     4    2     1    10    3     1    11    6     2     1    1     2    10"},
  };
  open_ficheros();
  for (const Row& r : rows) {
    flags.flag_klein = r.klein;
    mate(1).slot_on(10) = r.on10;
    mate(1).slot_code(10) = r.code10;
    pr.nms(1, 4) = 5;
    pr.nms(1, 10) = r.nms10;
    pr.nms(2, 1) = 6;
    pr.nms_klein(1, 1) = 3;
    pr.nms_klein(1, 2) = 4;  // +1 -> -1: nothing reads it
    pr.nms_klein(2, 1) = 1;
    ++varsimul_clasica2.ipas;
    write_evolucio();
    for (int32_t m = 1; m <= 2; ++m)
      for (int32_t b = 1; b <= 2; ++b) EXPECT_EQ(pr.nms_klein(m, b), 0) << r.what;
  }
  close_ficheros();
  const auto l = lines_of(file("OPTICAL_POWER1010001.TXT"));
  ASSERT_EQ(l.size(), std::size(rows));
  for (std::size_t i = 0; i < l.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(l[i].substr(32), rows[i].groups + "  ");
  }
}

// A tunnelling drawn by the flight's own Klein routine reaches the file.
TEST_F(ResultFiles, KleinTunnellingOfAParticleIsWrittenInItsMaterialsSlot10) {
  test::transport_world(1);
  volum.carpeta_sortida = dir_.string() + "/";
  varsimul_clasica2.etiqueta = "1010001";
  flags.flag_klein = 1;
  ASSERT_EQ(probabilitat.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(probabilitat.nms_klein.allocate(1, 1, 1, 2), 0);
  varsimul_operator.param_klein1 = 0;  // v = 0: transmission 1, every sign change tunnels
  varsimul_operator.param_klein2 = 1e9;
  test::uniform_field(0, 1e6, 0, 0);
  test::place(1, -1e8, 0, 5e7, -1);
  test::Script draws({0.3f, 0.3f, 0.3f});
  // -1 -> +1, +1 -> -1, -1 -> +1.
  for (int i = 0; i < 3; ++i) {
    int32_t f = 0;
    scattering_kleinx(1, f);
    ASSERT_EQ(f, 1);
  }
  flags_grafiques.flag_optical_power = 1;
  flags_grafiques.int_optical_power = 1;
  open_ficheros();
  varsimul_clasica2.ipas = 1;
  write_evolucio();
  close_ficheros();
  const auto l = lines_of(file("OPTICAL_POWER1010001.TXT"));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].substr(32), "    2     1    10  ");
}

TEST_F(ResultFiles, ParticleCountersRestartExceptThosePresent) {
  auto& fg = flags_grafiques;
  fg.flag_particules_out = 1;
  fg.int_particules = 1;
  contact.dtscho = 1e-15;
  auto& b = blank;
  b.ne4l4 = 1, b.ne1l4 = 2, b.ne4l1 = 3, b.ne1l1 = 4, b.ninj_t1_pos = 5, b.ninj_t1_neg = 6, b.ninj_t4_pos = 7;
  b.ninj_t4_neg = 8, b.nd1 = 3, b.nd4 = 5, b.nperdudes = 11, b.nrebuig4 = 12, b.nrebuig1 = 13, b.nemax = 14;
  b.nvel_fallida = 15;
  open_ficheros();
  varsimul_clasica2.ipas = 1;
  write_evolucio();
  varsimul_clasica2.ipas = 2;
  write_evolucio();
  close_ficheros();
  const auto l = lines_of(file("PARTICLES1010001.TXT"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], " 0.100000000E-014     1     2     3     4     5     6     7     8     3     5    11    12    13    14    15");
  EXPECT_EQ(l[1], " 0.200000001E-014     0     0     0     0     0     0     0     0     3     5     0     0     0     0     0");
}

TEST_F(ResultFiles, ReservoirRecordPadsToSixPairs) {
  auto& fg = flags_grafiques;
  fg.flag_reservoir_out = 1;
  fg.int_reservoir = 1;
  contact.dtscho = 1e-15;
  malles.nreservoirs = 2;
  auto& res = definicionsdeldispositiu2.reservoir;
  auto& vol = definicionsdeldispositiu1.volum;
  ASSERT_EQ(res.allocate(1, 2), 0);
  ASSERT_EQ(vol.allocate(1, 4), 0);
  res(1).ivol = 4, res(2).ivol = 2;
  vol(4).ix1 = 1, vol(4).iy1 = 2, vol(4).iz1 = 0;
  vol(2).ix1 = 0, vol(2).iy1 = 0, vol(2).iz1 = 1;
  ASSERT_EQ(xarxa1.volt.allocate(-1, 1, 0, 2, 0, 2, 0, 2), 0);
  xarxa1.volt(0, 1, 2, 0) = 0.5;
  xarxa1.volt(0, 0, 0, 1) = -1.25;
  xarxa1.volt(1, 1, 2, 0) = 99;  // another charge set: not the one written
  open_ficheros();
  varsimul_clasica2.ipas = 3;
  write_evolucio();
  close_ficheros();
  EXPECT_EQ(lines_of(file("RESERVOIR1010001.TXT")),
            std::vector<std::string>{" 0.300000E-14     4  0.500000E+00     2 -0.125000E+01     0  0.000000E+00"
                                     "     0  0.000000E+00     0  0.000000E+00     0  0.000000E+00"});
}

// Lines go to the drain's and the source's file, with the blank after the last field.
TEST_F(ResultFiles, WaveGuideRecordsFollowTheContact) {
  flags_grafiques.flag_waveguide_out = 1;
  malles.nreservoirs = 3;
  malles.npassos_dt = 4;
  contact.dtscho = 1e-15;
  varsimul_bucle.ires_drenador = 1;
  varsimul_bucle.ires_font = 2;
  wave_guides1.nseg_trans = 1;
  auto& I = wave_guides3.intens_trans;
  auto& V = wave_guides3.tensio_trans;
  ASSERT_EQ(I.allocate(1, 3, 1, 2, 0, 1) + V.allocate(1, 3, 1, 2, 0, 1), 0);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t n = 1; n <= 2; ++n) {
      I(c, n, 1) = c * 1e-3 + n * 1e-4;
      V(c, n, 1) = -c - 0.5 * n;
      I(c, n, 0) = V(c, n, 0) = 7;  // the previous step's values are not written
    }
  varsimul_clasica2.ipas_poisson = 5;
  write_waveguide_record(1);  // before the files are open: dropped
  open_ficheros();
  write_waveguide_record(1);
  write_waveguide_record(2);
  write_waveguide_record(3);  // neither contact
  close_ficheros();
  EXPECT_EQ(lines_of(file("WAVEGUIDE_IR1_1010001.TXT")),
            std::vector<std::string>{" 0.20000E-013  0.11000E-002 -0.15000E+001  0.12000E-002 -0.20000E+001 "});
  EXPECT_EQ(lines_of(file("WAVEGUIDE_IR4_1010001.TXT")),
            std::vector<std::string>{" 0.20000E-013  0.21000E-002 -0.25000E+001  0.22000E-002 -0.30000E+001 "});
}

// Lines of different lengths: each record holds the time and one current and
// voltage per node of its own line, 2N + 3 numbers.
TEST_F(ResultFiles, WaveGuideRecordsHoldTheirOwnLinesNodes) {
  flags_grafiques.flag_waveguide_out = 1;
  malles.nreservoirs = 2;
  malles.npassos_dt = 1;
  contact.dtscho = 1e-15;
  varsimul_bucle.ires_drenador = 1;
  varsimul_bucle.ires_font = 2;
  wave_guides1.nseg_trans = 3;  // the arrays hold the longer line
  ASSERT_EQ(wave_guides1.nseg_linia.allocate(1, 2), 0);
  wave_guides1.nseg_linia(1) = 3;
  wave_guides1.nseg_linia(2) = 1;
  ASSERT_EQ(wave_guides3.intens_trans.allocate(1, 2, 1, 4, 0, 1) + wave_guides3.tensio_trans.allocate(1, 2, 1, 4, 0, 1),
            0);
  varsimul_clasica2.ipas_poisson = 1;
  open_ficheros();
  write_waveguide_record(1);
  write_waveguide_record(2);
  close_ficheros();
  auto numbers = [](const std::string& line) {
    std::istringstream in(line);
    size_t n = 0;
    for (double v; in >> v;) ++n;
    return n;
  };
  const auto drain = lines_of(file("WAVEGUIDE_IR1_1010001.TXT")), source = lines_of(file("WAVEGUIDE_IR4_1010001.TXT"));
  ASSERT_EQ(drain.size(), 1u);
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(numbers(drain[0]), 2u * 3 + 3);
  EXPECT_EQ(numbers(source[0]), 2u * 1 + 3);
}

// A normalised Gaussian packet: the norm column is 1 and the edge columns are
// the packet's probability density times the step at the absorbing-band edges.
// The packet is read from the particle's own slice: the one slice of
// independent packets, or with exchange its own index (slice nslices_ona
// then belongs to a partner, here empty).
TEST_F(ResultFiles, TrajectoryLinesOfTheMonitoredParticle) {
  auto& fg = flags_grafiques;
  fg.flag_trajectoria = 1, fg.int_trajectoria = 1;
  contact.dtscho = 1e-15;
  const int32_t nxq = 200, a = 20, np = 3;
  malles.nxq = nxq;
  finestrequantica.nodes_absorcio = a;
  const double dx = 1e-9, x0 = 60e-9, sigma = 10e-9;
  contact.dxscho = dx;
  flags.flag_quantic = 1, flags.flag_particles = 1, flags.flag_potencial_electro = 1;
  ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, np), 0);
  ASSERT_EQ(definicionsdeldispositiu1.mquan.allocate(0, nxq, 0, 0), 0);
  ASSERT_EQ(xarxa1.volt.allocate(-1, np, 0, 4, 0, 4, 0, 4), 0);
  ASSERT_EQ(xarxa1.voltanterior.allocate(0, 4, 0, 4, 0, 4), 0);
  // |psi|^2 = exp(-(x - x0)^2 / (2 sigma^2)) / (sqrt(2 pi) sigma), whose sum times dx is 1.
  const double pi = std::acos(-1.0);
  auto density = [&](int32_t n) {
    const double x = n * dx - x0;
    return std::exp(-x * x / (2 * sigma * sigma)) / (std::sqrt(2 * pi) * sigma);
  };
  particula& b = definicionsdeldispositiu2.pb(2);
  b.x = 1e-9, b.y = 2e-9, b.z = 3e-9, b.vx = 1e5, b.vy = -2e5, b.vz = 0, b.ax = 1, b.ay = 2, b.az = 3;
  b.kx = 1e8, b.ky = 0, b.kz = -1e8, b.ix = 7, b.iy = 1, b.iz = 2;
  definicionsdeldispositiu1.mquan(7, 0).cela_x = 3;
  xarxa1.volt(2, 3, 1, 2) = 0.75;  // the potential every electron but 2 makes
  xarxa1.volt(0, 3, 1, 2) = 9;
  xarxa1.voltanterior(3, 1, 2) = -0.5;
  const struct {
    const char* what;
    int32_t exchange, slices, slice;  // slice: where particle 2's packet lies
  } cases[] = {{"independent packets", 0, 1, 1}, {"exchange", 1, np, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    flags.flag_exchange = c.exchange;
    malles.nslices_ona = c.slices;
    ASSERT_EQ(antisimetria.wave1d.allocate(0, 2, 1, np, 0, nxq, 1, c.slices), 0);
    for (int32_t n = 0; n <= nxq; ++n)
      antisimetria.wave1d(2, 2, n, c.slice) = std::polar(std::sqrt(density(n)), 0.3 * n);
    varsimul_clasica2.par_monitor = 2;
    open_ficheros();
    varsimul_clasica2.ipas = 1;
    write_evolucio();
    // No monitored particle: no line.
    for (int32_t none : {0, -1}) {
      varsimul_clasica2.par_monitor = none;
      ++varsimul_clasica2.ipas;
      write_evolucio();
    }
    close_ficheros();
    const auto l = lines_of(file("TRAJECTORY1010001.TXT"));
    ASSERT_EQ(l.size(), 2u);
    const std::string head =
        " 0.100000000E-014  0.10000E-008  0.20000E-008  0.30000E-008  0.10000E+006 -0.20000E+006  0.00000E+000"
        "  0.10000E+001  0.20000E+001  0.30000E+001  0.10000E+009  0.00000E+000 -0.10000E+009  0.75000E+000"
        " -0.50000E+000";
    EXPECT_EQ(l[1], head);  // the classical line comes second
    ASSERT_EQ(l[0].size(), head.size() + 3 * 14);
    EXPECT_EQ(l[0].substr(0, head.size()), head);
    EXPECT_EQ(l[0].substr(head.size()), " " + e13_5(density(a) * dx) + " " + e13_5(density(nxq - a) * dx) + " " +
                                            " 0.10000E+001");
    EXPECT_NEAR(std::stod(l[0].substr(head.size() + 1 + 2 * 14)), 1.0, 1e-9);
  }
}

TEST_F(ResultFiles, SnapshotsFallOnTheirStepsInsideTheWindow) {
  auto& fg = flags_grafiques;
  fg.flag_pelicula = 1, fg.int_pelicula = 2, fg.pas_pelicula_ini = 4, fg.pas_pelicula_fi = 6;
  varsimul_clasica2.par_monitor = -1;
  ASSERT_EQ(xarxa1.volt.allocate(-1, 0, 0, 1, 0, 1, 0, 1), 0);
  open_ficheros();
  // Steps 2 and 8 are frame steps outside the window 4..6.
  for (int32_t s : {1, 2, 3, 5, 7, 8}) {
    varsimul_clasica2.ipas = s;
    write_evolucio();
  }
  EXPECT_EQ(varsimul_clasica2.ifotograma, 0);
  EXPECT_TRUE(files_in(dir_).empty());
  for (int32_t s : {4, 6}) {  // the window's first and last steps
    varsimul_clasica2.ipas = s;
    write_evolucio();
  }
  close_ficheros();
  EXPECT_EQ(varsimul_clasica2.ifotograma, 2);
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"WPARTI1000000.TXT", "WPARTI1000001.TXT", "WPOTELE1000000.TXT",
                                                      "WPOTELE1000001.TXT", "WPOTTOT1000000.TXT",
                                                      "WPOTTOT1000001.TXT"}));
}

TEST_F(ResultFiles, RamoFieldDumps) {
  auto& p = parameters;
  p.nxramo = 1, p.nyramo = 2, p.nzramo = 3;
  p.dxramo = 1e-9, p.dyramo = 2e-9, p.dzramo = 0.5e-9;
  ASSERT_EQ(p.cx.allocate(0, 5) + p.cy.allocate(0, 5) + p.cz.allocate(0, 5), 0);
  omega.omega_ix1 = 2, omega.omega_iy1 = 1, omega.omega_iz1 = 3;
  p.cx(2) = 10e-9, p.cy(1) = -4e-9, p.cz(3) = 0;
  auto& vc = varcorrent1;
  for (FArray<double, 4>* a : {&vc.fxramo, &vc.fyramo, &vc.fzramo}) ASSERT_EQ(a->allocate(1, 6, 1, 2, 1, 3, 1, 4), 0);
  // Each value tells its face and node: component + f + i/10 + j/100 + k/1000.
  for (int32_t f = 1; f <= 6; ++f)
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 3; ++j)
        for (int32_t k = 1; k <= 4; ++k) {
          const double v = f + i / 10.0 + j / 100.0 + k / 1000.0;
          vc.fxramo(f, i, j, k) = 100 + v;
          vc.fyramo(f, i, j, k) = 200 + v;
          vc.fzramo(f, i, j, k) = 300 + v;
        }
  write_framo();
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"FXRAMO3D.TXT", "FXRAMOAXIS.TXT", "FYRAMO3D.TXT", "FYRAMOAXIS.TXT",
                                                      "FZRAMO3D.TXT", "FZRAMOAXIS.TXT"}));
  EXPECT_EQ(lines_of(file("FXRAMOAXIS.TXT")), (std::vector<std::string>{" 0.10000E-007", " 0.11000E-007"}));
  EXPECT_EQ(lines_of(file("FYRAMOAXIS.TXT")),
            (std::vector<std::string>{"-0.40000E-008", "-0.20000E-008", " 0.00000E+000"}));
  EXPECT_EQ(lines_of(file("FZRAMOAXIS.TXT")),
            (std::vector<std::string>{" 0.00000E+000", " 0.50000E-009", " 0.10000E-008", " 0.15000E-008"}));
  int comp = 100;
  for (const char* name : {"FXRAMO3D.TXT", "FYRAMO3D.TXT", "FZRAMO3D.TXT"}) {
    const auto l = lines_of(file(name));
    ASSERT_EQ(l.size(), 24u) << name;
    // Line n belongs to (i, j, k) with k fastest.
    for (int32_t n = 0; n < 24; ++n) {
      const int32_t i = n / 12 + 1, j = n / 4 % 3 + 1, k = n % 4 + 1;
      std::string want;
      for (int32_t f = 1; f <= 6; ++f)
        want += (f > 1 ? " " : "") + e13_5(comp + f + i / 10.0 + j / 100.0 + k / 1000.0);
      EXPECT_EQ(l[static_cast<std::size_t>(n)], want) << name << " line " << n + 1;
    }
    comp += 100;
  }
  EXPECT_EQ(lines_of(file("FXRAMO3D.TXT"))[13], " 0.10121E+003  0.10221E+003  0.10321E+003  0.10421E+003  0.10521E+003"
                                                 "  0.10621E+003");
}

}  // namespace
}  // namespace kestran
