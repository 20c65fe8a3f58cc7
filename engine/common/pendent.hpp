// Steps that are not built yet. The engine never passes over a step in
// silence: each such operation calls avis_pendent with its own name, and the
// run prints one warning line per name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// Prints " KESTRAN RUN WARNING [] <nom> IS NOT BUILT YET: ITS STEP WAS SKIPPED"
// the first time a name is given in the run; later calls print nothing.
void avis_pendent(std::string_view nom);

// Names warned about in this run, in order (for tests).
const std::vector<std::string>& avisos_pendents();

// Forgets the names, so that the next run warns again (reset_blocks calls it).
void oblida_avisos_pendents();

}  // namespace kestran
