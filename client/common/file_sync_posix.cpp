#include "common/file_sync.h"

#include <unistd.h>

namespace lanzhou {

bool sync_file_to_disk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(fileno(file)) == 0; }

}  // namespace lanzhou
