#include "common/file_sync.h"

#include <io.h>

namespace lanzhou {

// _commit flushes the C runtime's handle to the disk (FlushFileBuffers underneath).
bool sync_file_to_disk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

}  // namespace lanzhou
