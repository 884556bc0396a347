/*
 * The artwork comes from the cached blob when there is one, else from the sample release.
 */
#include "shared/sample_artwork.h"
#include "support/sample_release_cache.h"

namespace lanzhou::testing {

release::sample::ReleaseFiles sample_artwork() {
    if (auto files = cached_files(SAMPLE_ARTWORK_BLOB)) return std::move(*files);
    return release::sample::build_sample_artwork(sample_release());
}

}  // namespace lanzhou::testing
