#pragma once
// Where the server keeps its files. The home folder holds "Tavrin.INI" and "Cupones.DAT": the
// folder named by ZELVANTAS_HOME, or else the folder of the running executable.
#include <string>
#include <string_view>

namespace zelvantas::folders {

std::string home();
// a + "/" + b (b unchanged when it is absolute).
std::string join(std::string_view a, std::string_view b);
}  // namespace zelvantas::folders
