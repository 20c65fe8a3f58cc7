// What the output path already holds when a run starts, told before the run
// writes anything: the engine deletes none of it.
#pragma once

#include <string>

namespace kestran {

// Warns when the output path names an existing folder but lacks its final
// "/": it stays a prefix of the file names, so the files go beside the
// folder with its name in front of theirs.
void avis_carpeta_sense_separador(const std::string& prefix);

// The result files of an earlier run under this output path: those that
// this run does not write again (a switch now off, snapshot frames beyond
// this run's last) keep their old content under the same names. Warns once
// with their count; returns it.
int avis_fitxers_anteriors(const std::string& prefix);

}  // namespace kestran
