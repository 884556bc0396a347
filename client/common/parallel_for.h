#pragma once
// Independent pieces of work spread over the machine's cores.

#include <cstddef>
#include <functional>

namespace lanzhou {

// Calls work(i) for every i below count, on up to one thread per core (at most 8), each index
// once. After a failure no new index is started; once every thread has stopped, the first
// failure is rethrown.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace lanzhou
