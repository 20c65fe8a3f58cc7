/*
 * Warns before a run writes anything about what its output path already holds, without deleting
 * any of it. The separator warning uses stat to check whether the whole prefix names a folder. The
 * earlier-files count splits the prefix at its last "/" into a folder to list and a file-name
 * head. It then counts the regular files whose name, after that head, is a known result name.
 */
#include "results/carpeta_sortida.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/fortran_format.hpp"

namespace kestran {

namespace {

// The names the engine's result files begin with. The echo files of the
// design check are rewritten by every run and the bias waveform files are
// inputs: neither is listed.
constexpr std::string_view kResultNames[] = {
    "CURRENT", "CUR_V_", "TRAJECTORY", "PARTICLES", "NEUTRALITY", "RESERVOIR", "WAVEGUIDE_IR", "OPTICAL_POWER",
    "XYZDISTRIBUTION", "KXDISTRIBUTION", "KDISTRIBUTIONAXIS", "XDISTRIBUTIONAXIS", "CONT_4FACE", "CONT_1FACE",
    "AVERAGE_POT", "AVERAGE_TRANS", "WGAUSK", "WGAUSX", "WWAVE", "WQUANPOT", "WPOTELE", "WPOTTOT", "WPARTI",
    "TRANSMISSION_EVOLUTION", "FXRAMO", "FYRAMO", "FZRAMO", "XAXIS", "YAXIS", "ZAXIS", "XQUANAXIS", "ZQUANAXIS",
    "DISPERSIO", "HIST0_", "HIST1_", "ANGLE_", "CAPACON", "DOPINGEXTRA", "SELECCIOY", "SELECCIOZ", "filaludcmp"};

// Takes the file name with the prefix head already removed, so a result base must stand at its
// very start.
bool es_resultat(std::string_view name) {
  const bool txt = name.ends_with(".TXT") || name.ends_with(".txt");
  if (!txt) return false;
  for (std::string_view b : kResultNames)
    if (name.starts_with(b)) return true;
  return false;
}

}  // namespace

void avis_carpeta_sense_separador(const std::string& prefix) {
  // An empty prefix or one ending in "/" already puts files inside a folder, so there is nothing
  // to warn about.
  if (prefix.empty() || prefix.back() == '/') return;
  struct stat st{};
  // A path that does not exist, or is not a folder, is only the start of file names, which is the
  // intended use.
  if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE OUTPUT PATH ")
                         .text(prefix)
                         .text(" IS A FOLDER WITHOUT ITS FINAL /: IT IS USED AS THE START OF EVERY FILE NAME, SO THE "
                               "FILES GO BESIDE THE FOLDER, NOT INTO IT"));
}

int avis_fitxers_anteriors(const std::string& prefix) {
  namespace fs = std::filesystem;
  const std::size_t cut = prefix.rfind('/');
  // Example: prefix "out/run1_" gives dir "out/" and head "run1_", so "run1_CURRENT.TXT" is
  // checked as "CURRENT.TXT".
  const std::string dir = cut == std::string::npos ? std::string(".") : prefix.substr(0, cut + 1);
  const std::string head = cut == std::string::npos ? prefix : prefix.substr(cut + 1);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  int n = 0;
  // A folder that cannot be listed has nothing to say: the run's own opens report it.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The starts_with test runs first, so substr never starts past the end of the name.
    if (!name.starts_with(head) || !es_resultat(std::string_view(name).substr(head.size()))) continue;
    std::error_code e2;
    // Folders and entries whose type check fails are not counted.
    if (it->is_regular_file(e2)) ++n;
  }
  if (n > 0)
    put_record(stdout, Record()
                           .text("KESTRAN RUN WARNING [] THE OUTPUT FOLDER HOLDS")
                           .i(n)
                           .text("RESULT FILES OF AN EARLIER RUN: THOSE THIS RUN DOES NOT WRITE AGAIN (A SWITCH "
                                 "NOW OFF, SNAPSHOT FRAMES BEYOND THIS RUN'S LAST) KEEP THEIR OLD CONTENT UNDER THE "
                                 "SAME NAMES"));
  return n;
}

}  // namespace kestran
