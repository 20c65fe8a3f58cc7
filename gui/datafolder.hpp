// Where the design program's catalogues and icons are: data/ in the working
// folder when it holds them, else beside the executable (the build tree) or
// in the installed share folder. The program never changes its working
// folder to reach them: the user's relative paths keep their meaning.
#pragma once

#include <QString>

// The data folder's path, "data" itself when no candidate holds the catalogues.
QString dataFolder();
// A file of the data folder, such as "materials" or "images/AddIcon.png".
QString dataPath(const QString& relative);
