#pragma once

namespace lucen::records {

// The cores this process may run on (its affinity mask), at least 1: how many threads open
// sealed sittings at once.
unsigned UsableCores();

}  // namespace lucen::records
