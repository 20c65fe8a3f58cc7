// The driver's loops run in-process with recording doubles of the operations
// it calls, in a working directory of its own ("STATUS.TXT" is written there).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/operacions.hpp"
#include "common/progres.hpp"
#include "common/stop.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "fixtures/working_folder.hpp"

namespace kestran::test {

// Test base that runs driver code against recording doubles of the operation table, inside the
// working folder that WorkingFolderTest provides.
class DriverTest : public WorkingFolderTest {
 protected:
  // The real operation table is restored after the base set-up, so no double left by an earlier
  // test is still installed.
  void SetUp() override {
    WorkingFolderTest::SetUp();
    restore_operacions();
  }
  // The table is restored before the global arrays are freed, so a test's doubles do not outlive
  // it.
  void TearDown() override {
    restore_operacions();
    gestor_memoria_global_final_cos();
    WorkingFolderTest::TearDown();
  }

  // Every operation of the table replaced by one that appends its name (and
  // arguments) to log_.
  void record_all() {
    Operacions& o = operacions();
    // rec builds one double per name; each double appends its name to log_ when called.
    auto rec = [this](const char* name) { return [this, name] { log_.push_back(name); }; };
    o.gestor_memoria_global_inici_cos = rec("inici_cos");
    o.gestor_memoria_global_final_cos = rec("final_cos");
    o.feines_previes_unica = rec("unica");
    o.feines_previes_a_dts = rec("a_dts");
    o.init_random_seed = rec("llavor");
    o.actualitzacio_contactes = rec("contactes");
    o.potencialpromigxcomu = rec("promig");
    o.potencialpromigxelectro = rec("promig_electro");
    o.calcul_diredesp = rec("diredesp");
    // The particle slot is logged with the name, e.g. slot 3 gives "moure 3".
    o.moure_particula = [this](int32_t s) { log_.push_back("moure " + std::to_string(s)); };
    o.injeccio = rec("injeccio");
    o.injeccio_discreta = rec("discreta");
    o.evolucion_gausiana = [this](int32_t p, int32_t q) {
      log_.push_back("evol " + std::to_string(p) + " " + std::to_string(q));
    };
    o.evolucion_gausiana_superposicio = [this](int32_t p, int32_t q) {
      log_.push_back("sup " + std::to_string(p) + " " + std::to_string(q));
    };
    o.transmission_evolution = rec("transmission");
    // The run label is read at call time, so the log shows which repetition's files were opened.
    o.open_ficheros = [this] { log_.push_back("open " + varsimul_clasica2.etiqueta); };
    o.close_ficheros = rec("close");
    o.write_evolucio = rec("write");
    o.estadistica_injeccio = rec("estadistica");
    o.mig_transmissio = rec("mig");
    o.writedistribucio = rec("distribucio");
    o.writepotpromig = rec("potpromig");
  }

  // Small sizes and the simulation arrays for them.
  void small_run_arrays(int32_t np = 6) {
    auto& m = malles;
    m.nx = 3;
    m.ny = m.nz = 1;
    // Each dimension is padded by 2: (3+2)*(1+2)*(1+2) = 45 nodes.
    m.ntot = (m.nx + 2) * (m.ny + 2) * (m.nz + 2);
    m.nmax_particules = np;
    m.nslices_ona = 1;
    m.npunts_taula = 4;
    // With nx = 3 this gives 2.
    varpoisson.nxmax = m.nx - 1;
    ::testing::internal::CaptureStdout();
    gestor_memoria_global_inici_cos();
    ::testing::internal::GetCapturedStdout();
  }

  // Names of the doubles in call order; tests clear it between cases.
  std::vector<std::string> log_;
};

}  // namespace kestran::test
